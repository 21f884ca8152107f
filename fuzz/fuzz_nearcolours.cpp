// The near-colour fills held against the rules read pixel by pixel, on small pictures
// whose colours lie around the kept ones: tolerance, metric, snapping, edges, remap and
// the stray count must agree exactly, whatever the bytes.
#include "core/ColourText.h"
#include "core/NearColours.h"
#include "tests/support/NearLiteral.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace rindel;

// Aborts in every build, unlike assert, so the fuzzer records a mismatch as a crash.
void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Hands out the input byte by byte and gives zeros once it runs out, so even an empty input builds
// a complete, repeatable case. It only borrows the data.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t Next() { return m_at < m_size ? m_data[m_at++] : 0; }
    bool Empty() const { return m_at >= m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace

// Spends the input in a fixed order: options, kept colours, picture size, pixels, then the fill
// colour. The same picture then goes through each operation and through the literal reading, and
// the results must be equal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    const std::uint8_t how = in.Next();
    NearOptions options;
    // One byte sets several options by mixed radix: 100 gives metric 1, snapping 0 and 1 + 11 % 4
    // = 4 threads. The thread count must never change a result.
    options.Metric = static_cast<ColourMetric>(how % 3);
    options.Snap = static_cast<Snapping>(how / 3 % 3);
    options.Threads = 1 + how / 9 % 4;
    // Quarter steps, so that distances meet the tolerance exactly now and then.
    options.Tolerance = (in.Next() | in.Next() << 8) % 2000 / 4.0;
    const bool alpha = how & 0x80;

    // One to twelve colours, never none, so the modulo that picks a base colour below cannot
    // divide by zero. Duplicates may occur.
    std::vector<Rgb> kept(1 + in.Next() % 12);
    for (Rgb& c : kept)
        c = {in.Next(), in.Next(), in.Next()};
    const int width = 1 + in.Next() % 16, height = 1 + in.Next() % 16;
    Bitmap picture =
        Bitmap::CreateBlack(width, height, RowOrder::TopDown, HeaderForm::Info, BmpSource{});
    // Starts opaque; single pixels are made transparent below.
    if (alpha)
        picture.AddAlpha(255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A kept colour moved a little, or any colour.
            const std::uint8_t pick = in.Next();
            const Rgb base = kept[pick % kept.size()];
            Rgb c = base;
            // The top bit takes a free colour, the next one shifts the base by -16 to 15 per
            // channel, and neither leaves it exactly as kept. Clamping stops a shifted channel
            // from wrapping when stored as a byte.
            if (pick & 0x80)
                c = {in.Next(), in.Next(), in.Next()};
            else if (pick & 0x40)
                c = {std::clamp(base.Red + static_cast<std::int8_t>(in.Next()) / 8, 0, 255),
                     std::clamp(base.Green + static_cast<std::int8_t>(in.Next()) / 8, 0, 255),
                     std::clamp(base.Blue + static_cast<std::int8_t>(in.Next()) / 8, 0, 255)};
            std::uint8_t* p = picture.PixelRow(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(c.Blue);
            p[1] = static_cast<std::uint8_t>(c.Green);
            p[2] = static_cast<std::uint8_t>(c.Red);
            if (alpha && (pick & 0x20))
                picture.AlphaRow(y)[x] = 0;
        }

    SpecifiedColorTable table;
    // One row more than there are colours, because they are written from row 1 on.
    table.SetRowCount(static_cast<int>(kept.size()) + 1);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        table.SetCell(0, static_cast<int>(i) + 1, IntToText(kept[i].Red));
        table.SetCell(1, static_cast<int>(i) + 1, IntToText(kept[i].Green));
        table.SetCell(2, static_cast<int>(i) + 1, IntToText(kept[i].Blue));
    }
    // The literal reading takes each kept colour once, in table order.
    std::vector<Rgb> unique;
    // The table above still holds the duplicates, so the calls under test must give the same
    // result with them as the literal reading does without.
    for (const Rgb& c : kept)
        if (std::find(unique.begin(), unique.end(), c) == unique.end())
            unique.push_back(c);
    const test::Literal literal(unique, options);
    const Rgb fill{in.Next(), in.Next(), in.Next()};

    // Each operation changes its bitmap in place, so it gets a fresh copy, and picture stays as
    // the common input for both sides.
    Bitmap filled = picture;
    FillFar(filled, table, fill, options);
    Check(test::Literal::Pixels(filled) ==
          literal.Run(picture, test::Literal::Mode::FillFar, fill));
    Bitmap remapped = picture;
    RemapToKept(remapped, table, options);
    Check(test::Literal::Pixels(remapped) ==
          literal.Run(picture, test::Literal::Mode::Remap, fill));
    Bitmap marked = picture;
    FillNear(marked, table, fill, options);
    Check(test::Literal::Pixels(marked) ==
          literal.Run(picture, test::Literal::Mode::FillNear, fill));
    const StrayReport report = FindStrayColours(picture, table, options);
    std::uint64_t strays = 0;
    for (const auto& [colour, count] : literal.Strays(picture))
        strays += count;
    // Compares the total of stray pixels and the number of distinct stray colours, not the count
    // of each colour.
    Check(report.Pixels == strays && report.Colours == literal.Strays(picture).size());
    return 0;
}
