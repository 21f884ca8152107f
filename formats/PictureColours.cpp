#include "formats/PictureColours.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/ColourTables.h"
#include "files/ReadOnlyFile.h"
#include "formats/BmpLayout.h"
#include "formats/BmpReader.h"
#include "formats/FormatTable.h"
#include "formats/Formats.h"

#include <algorithm>
#include <array>
#include <optional>

namespace rindel {

namespace {

// Open addressing over twice the most colours kept, each stored with a bit above its
// 24 so that 0 marks an empty slot: half a megabyte, whatever the picture.
class SeenColours {
public:
    SeenColours() : m_slots(kSlots, 0) {}

    // True when the colour was not seen before.
    bool Insert(std::uint32_t rgb) {
        const std::uint32_t stored = rgb | kUsed;
        std::size_t slot = (rgb * 2654435761u) >> (32 - kSlotBits);
        while (m_slots[slot] != 0) {
            if (m_slots[slot] == stored)
                return false;
            slot = (slot + 1) & (kSlots - 1);
        }
        m_slots[slot] = stored;
        return true;
    }

private:
    static constexpr int kSlotBits = 17;
    static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
    static constexpr std::uint32_t kUsed = 1u << 24;
    static_assert(kSlots >= 2 * kMaxPictureColours); // never more than about half full
    std::vector<std::uint32_t> m_slots;
};

std::vector<Rgb> DistinctColours(const Bitmap& picture) {
    std::vector<Rgb> colours;
    if (picture.IsEmpty())
        return colours;
    SeenColours seen;
    const std::int32_t width = picture.Width();
    std::optional<std::uint32_t> last; // runs of one colour skip the search
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* bgr = picture.PixelRow(y);
        const std::uint8_t* alpha = picture.HasAlpha() ? picture.AlphaRow(y) : nullptr;
        for (std::int32_t x = 0; x < width; ++x, bgr += 3) {
            if (alpha && alpha[x] == 0)
                continue;
            const std::uint32_t key =
                std::uint32_t{bgr[2]} << 16 | std::uint32_t{bgr[1]} << 8 | bgr[0];
            if (key == last)
                continue;
            last = key;
            if (!seen.Insert(key))
                continue;
            if (colours.size() == kMaxPictureColours)
                throw Error(Msg::TooManyPictureColours(static_cast<int>(kMaxPictureColours)));
            colours.push_back({bgr[2], bgr[1], bgr[0]});
        }
    }
    return colours;
}

// Only an indexed file's table is its picture's colours; a table in a deeper file is a
// hint for displays of few colours.
std::vector<Rgb> BmpColourTable(const BmpLayout& layout) {
    std::vector<Rgb> colours;
    if (layout.Coding != BmpCoding::Indexed && layout.Coding != BmpCoding::Rle4 &&
        layout.Coding != BmpCoding::Rle8)
        return colours;
    for (std::size_t i = 0; i < layout.PaletteEntries; ++i) {
        const auto& [blue, green, red] = layout.Palette[i];
        colours.push_back({red, green, blue});
    }
    return colours;
}

std::vector<Rgb> PaletteOrColours(std::vector<Rgb> palette, const Bitmap& picture) {
    return palette.empty() ? DistinctColours(picture) : palette;
}

std::vector<Rgb> BmpColours(const ReadOnlyFile& file) {
    const BmpLayout layout = ReadBmpLayout(file);
    return PaletteOrColours(BmpColourTable(layout), LoadBmpFile(file));
}

} // namespace

std::vector<Rgb> BmpFilePalette(std::span<const std::uint8_t> file, std::size_t maxImageBytes) {
    return BmpColourTable(ParseBmpLayout(file.first(std::min(file.size(), kBmpHeadBytes)),
                                         file.size(), maxImageBytes));
}

std::vector<Rgb> PictureColours(std::span<const std::uint8_t> file, std::size_t maxImageBytes) {
    const DecodedPicture decoded = DecodePicture(file, maxImageBytes);
    const FormatDescriptor* row = Describe(decoded.format);
    std::vector<Rgb> palette;
    if (row != nullptr && row->Palette != nullptr)
        palette = row->Palette(file, maxImageBytes);
    return PaletteOrColours(std::move(palette), decoded.picture);
}

void ReadKeptColours(SpecifiedColorTable& table, const std::string& path, std::uint64_t maxBytes) {
    std::vector<Rgb> colours;
    {
        const ReadOnlyFile file(path);
        std::array<std::uint8_t, 12> head{};
        const std::size_t got = file.ReadAt(0, head);
        const PictureFormat format = SniffFormat(std::span(head).first(got));
        if (format == PictureFormat::Unknown) {
            ReadColourTable(table, path, maxBytes);
            return;
        }
        // A BMP's rows are read alone, as the window reads them; the other formats'
        // decoders take the whole file.
        colours = format == PictureFormat::Bmp ? BmpColours(file) : PictureColours(file.ReadAll());
    }
    // The header copied, every data row new; no colour leaves the one empty row.
    SpecifiedColorTable loaded = table;
    ResetTable(loaded);
    loaded.SetRowCount(static_cast<int>(colours.size()) + 1);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        loaded.SetCell(0, row, std::to_string(colours[i].Red));
        loaded.SetCell(1, row, std::to_string(colours[i].Green));
        loaded.SetCell(2, row, std::to_string(colours[i].Blue));
    }
    table = std::move(loaded);
}

} // namespace rindel
