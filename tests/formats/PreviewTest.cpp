/*
 * Each test writes a small file to a temporary directory, reads it as a preview, and checks the
 * result against the full read of the same file. The expected pixels come from the full picture by
 * nearest-neighbour sampling, so no pixel values are spelled out here. Builders seeded with fixed
 * numbers make the BMP, PNG, GIF and TIFF bytes, so a failure repeats from run to run. Separate
 * tests cover the arithmetic of the fitted size, the files that give no picture or an error, and
 * memory use, which is measured in a forked child.
 */
#include "formats/Preview.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "formats/FormatFixtures.h"
#include "formats/Formats.h"
#include "formats/PictureFile.h"
#include "support/BmpBuilder.h"
#include "support/PngBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <spng.h>

#include <functional>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rindel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The longest side a preview may have in the comparisons. It is below most of the sizes used
// there, so pixels are really skipped; the 9 x 7 case stays under it.
constexpr int kSide = 16;

// The low byte of each draw from a generator seeded by the caller: equal seeds give equal bytes.
Bytes RandomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// The seed is fixed, so a shorter palette is the start of a longer one: the 4-entry table equals
// the first 4 entries of the 256-entry one.
std::vector<Rgb> RandomPalette(int entries) {
    const Bytes bytes = RandomBytes(3 * static_cast<std::size_t>(entries), 5);
    std::vector<Rgb> palette;
    for (int i = 0; i < entries; ++i)
        palette.push_back({bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]});
    return palette;
}

// A BMP of random rows at the depth given, width x |height| pixels.
test::BmpBuilder RandomBmp(int width, int height, int bits, std::uint32_t seed = 1) {
    test::BmpBuilder bmp;
    bmp.Size(width, height).BitCount(static_cast<std::uint16_t>(bits));
    if (bits <= 8)
        bmp.Palette(RandomPalette(1 << bits));
    // Bits rounded up to whole bytes: 41 pixels at 4 bits are 164 bits, 21 bytes. This is the row
    // before BMP's padding to a multiple of four.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * bits + 7) / 8;
    // A negative height means top-down rows, so the count is its absolute value. Each row has its
    // own seed, which makes a row taken from the wrong place show up as wrong pixels.
    for (int i = 0; i < std::abs(height); ++i)
        bmp.Row(RandomBytes(rowBytes, seed + static_cast<std::uint32_t>(i)));
    return bmp;
}

// The whole picture's pixels at the preview's places: the nearest-neighbour scaling
// the preview must equal, pixel for pixel and alpha for alpha.
void ExpectScaledFrom(const Bitmap& full, const PreviewRead& preview, const std::string& name) {
    // Width and Height of a preview are those of the whole picture; the reduced size is that of
    // its Picture.
    ASSERT_EQ(preview.Width, full.Width()) << name;
    ASSERT_EQ(preview.Height, full.Height()) << name;
    // The expected size comes from FitPreview itself, so this helper can't catch an error in it;
    // FitsTheLongerSideKeepingTheShape checks it against fixed numbers.
    const PreviewSize size = FitPreview(full.Width(), full.Height(), kSide);
    const Bitmap& small = preview.Picture;
    ASSERT_EQ(small.Width(), size.Width) << name;
    ASSERT_EQ(small.Height(), size.Height) << name;
    ASSERT_EQ(small.HasAlpha(), full.HasAlpha()) << name;
    // The full-size pixel under the centre of preview pixel i, (i + 1/2) * fullSize / n rounded
    // down. With 37 pixels shown in 16, pixel 0 comes from 37 / 32 = 1 and pixel 15 from 31 * 37 /
    // 32 = 35. As 2i + 1 is less than 2n, the result stays below fullSize.
    const auto source = [](int i, int n, int fullSize) {
        return static_cast<int>((2 * std::int64_t{i} + 1) * fullSize / (2 * std::int64_t{n}));
    };
    for (int y = 0; y < size.Height; ++y) {
        const int fromY = source(y, size.Height, full.Height());
        for (int x = 0; x < size.Width; ++x) {
            const int fromX = source(x, size.Width, full.Width());
            const std::uint8_t* want = full.PixelRow(fromY) + 3 * fromX;
            const std::uint8_t* got = small.PixelRow(y) + 3 * x;
            ASSERT_TRUE(std::equal(want, want + 3, got))
                << name << ": pixel " << x << ", " << y << " from " << fromX << ", " << fromY;
            // The alpha rows are read only where they exist; the assertion above has made both
            // pictures agree on that.
            if (full.HasAlpha()) {
                ASSERT_EQ(small.AlphaRow(y)[x], full.AlphaRow(fromY)[fromX]) << name;
            }
        }
    }
}

// The extension in file matters as well as the bytes, since the readers go by the name too. make
// is called only when its case runs.
struct PreviewCase {
    const char* name;
    const char* file;
    std::function<Bytes()> make;
    // Also every cut of the file after its headers: where the data ends inside a
    // sampled row or pixel, the preview still shows what the full read shows.
    bool everyCut = false;
};

// Takes a copy, so the caller's file stays whole for the next cut.
Bytes CutTo(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Four channels of two bytes make the 8 bytes a pixel.
Bytes Png16(int width, int height) {
    return test::MakePng(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                         SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16,
                         RandomBytes(8 * static_cast<std::size_t>(width) * height, 9));
}

// mask 0xC0 keeps 64 colours, few enough for a GIF.
Bitmap RandomPicture(int width, int height, bool alpha, std::uint8_t mask = 0xFF) {
    // Four bytes a pixel, row after row: three for the colour and the last for alpha. The lambdas
    // below refer to this buffer, so they must not outlive the call.
    const Bytes bytes = RandomBytes(4 * static_cast<std::size_t>(width) * height, 3);
    return test::MakeAlphaPicture(
        width, height,
        [&](int x, int y) {
            // The mask applies to the colours alone; 0xC0 leaves each channel the four levels 0,
            // 64, 128 and 192.
            const std::uint8_t* at = &bytes[4 * (static_cast<std::size_t>(y) * width + x)];
            return Rgb{static_cast<std::uint8_t>(at[0] & mask),
                       static_cast<std::uint8_t>(at[1] & mask),
                       static_cast<std::uint8_t>(at[2] & mask)};
        },
        alpha ? std::function<int(int, int)>([&](int x, int y) {
            return bytes[4 * (static_cast<std::size_t>(y) * width + x) + 3];
        })
              : std::function<int(int, int)>());
}

// Every way the preview reads a file, each against the full read of the same file:
// depths, row orders, headers, files cut short, the formats read whole.
TEST(ReadPreview, IsTheNearestNeighbourScalingOfTheFullRead) {
    const PreviewCase cases[] = {
        {"24-bit bottom-up", "a.bmp", [] { return RandomBmp(37, 23, 24).Build(); }, true},
        {"24-bit top-down", "a.bmp", [] { return RandomBmp(37, -23, 24).Build(); }},
        {"fits already", "a.bmp", [] { return RandomBmp(9, 7, 24).Build(); }},
        {"one side long", "a.bmp", [] { return RandomBmp(3, 50, 24).Build(); }},
        {"8-bit", "a.bmp", [] { return RandomBmp(41, 19, 8).Build(); }},
        {"4-bit", "a.bmp", [] { return RandomBmp(41, 19, 4).Build(); }, true},
        {"2-bit", "a.bmp", [] { return RandomBmp(43, 21, 2).Build(); }},
        {"1-bit top-down", "a.bmp", [] { return RandomBmp(45, -21, 1).Build(); }},
        {"8-bit short palette", "a.bmp",
         [] {
             // Indices past the table's 4 entries read black.
             return RandomBmp(33, 20, 8).Palette(RandomPalette(4)).ClrUsed(4).Build();
         }},
        {"core header 4-bit", "a.bmp", [] { return RandomBmp(35, 18, 4).HeaderSize(12).Build(); }},
        {"16-bit 5-5-5", "a.bmp", [] { return RandomBmp(30, 30, 16).Build(); }, true},
        {"16-bit 5-6-5 masks", "a.bmp",
         [] {
             // Compression 3 is BI_BITFIELDS: the masks, not the default 5-5-5, say where each
             // channel lies, here with six bits of green.
             return RandomBmp(30, 30, 16).Compression(3).Masks({0xF800, 0x07E0, 0x001F}).Build();
         }},
        {"32-bit with alpha", "a.bmp",
         [] {
             // The 108-byte header has room for a fourth mask, the one that gives the picture its
             // alpha.
             return RandomBmp(29, 31, 32)
                 .HeaderSize(108)
                 .Compression(3)
                 .Masks({0xFF0000, 0xFF00, 0xFF, 0xFF000000})
                 .Build();
         }},
        {"gap before the pixels", "a.bmp", [] { return RandomBmp(37, 23, 24).Gap(5000).Build(); }},
        {"biSizeImage short of the rows", "a.bmp",
         [] { return RandomBmp(37, 23, 24).SizeImage(112 * 10 + 5).Build(); }},
        {"no pixels at all", "a.bmp",
         [] {
             const Bytes whole = RandomBmp(37, 23, 24).Build();
             // 54 bytes are the 14-byte file header and the 40-byte info header, so the file ends
             // just where its pixels would begin.
             return CutTo(whole, 54);
         }},
        {"RLE8, read whole", "a.bmp",
         [] {
             // Each row is one run of 30 pixels of the row's own index, then 0, 0 for the end of
             // the line.
             Bytes runs;
             for (int row = 0; row < 20; ++row)
                 runs.insert(runs.end(), {30, static_cast<std::uint8_t>(row), 0, 0});
             // 0, 1 ends the bitmap.
             runs.insert(runs.end(), {0, 1});
             return test::BmpBuilder()
                 .Size(30, 20)
                 .BitCount(8)
                 .Compression(1)
                 .Palette(RandomPalette(256))
                 .Pixels(runs)
                 .Build();
         }},
        {"PNG RGB", "a.png",
         [] { return EncodePicture(RandomPicture(37, 23, false), PictureFormat::Png); }},
        {"PNG RGBA", "a.png",
         [] { return EncodePicture(RandomPicture(23, 37, true), PictureFormat::Png); }},
        {"PNG 16-bit", "a.png", [] { return Png16(35, 20); }},
        {"PNG named .bmp", "png.bmp",
         [] { return EncodePicture(RandomPicture(20, 20, false), PictureFormat::Png); }},
        {"GIF, read whole", "a.gif",
         [] { return EncodePicture(RandomPicture(40, 17, false, 0xC0), PictureFormat::Gif); }},
        {"TIFF, read whole", "a.tif",
         [] { return EncodePicture(RandomPicture(17, 40, true), PictureFormat::Tiff); }},
    };
    test::TempDir dir;
    for (const PreviewCase& c : cases) {
        const std::string path = dir.File(c.file);
        const Bytes file = c.make();
        test::WriteBytes(path, file);
        const Bitmap full = ReadPicture(path).Picture;
        // Two empty pictures would compare equal and the case would prove nothing.
        ASSERT_FALSE(full.IsEmpty()) << c.name;
        ExpectScaledFrom(full, ReadPreview(path, kSide), c.name);
        // For the 4-bit file, 54 header bytes and 16 palette entries of 4 bytes put the first cut
        // at the very start of the pixels; the files without a palette start 64 bytes into theirs.
        // The whole file was compared above, so the loop stops short of it.
        for (std::size_t cut = 54 + 64; c.everyCut && cut < file.size(); ++cut) {
            test::WriteBytes(path, CutTo(file, cut));
            ExpectScaledFrom(ReadPicture(path).Picture, ReadPreview(path, kSide),
                             std::string(c.name) + " cut to " + std::to_string(cut));
        }
    }
}

TEST(ReadPreview, FitsTheLongerSideKeepingTheShape) {
    // Among the edges: 40 x 20 is not enlarged, the short side of 1 x 100000 stays at 1 instead of
    // rounding to 0, and a picture with an empty side fits to 0 x 0.
    const struct {
        int width, height;
        PreviewSize fitted;
    } cases[] = {
        {400, 100, {160, 40}},    {100, 400, {40, 160}}, {40, 20, {40, 20}},
        {161, 161, {160, 160}},   {1, 100000, {1, 160}}, {100000, 1, {160, 1}},
        {16000, 9000, {160, 90}}, {0, 5, {0, 0}},
    };
    for (const auto& c : cases) {
        const PreviewSize got = FitPreview(c.width, c.height, 160);
        EXPECT_EQ(got.Width, c.fitted.Width) << c.width << " x " << c.height;
        EXPECT_EQ(got.Height, c.fitted.Height) << c.width << " x " << c.height;
    }
}

// Names that are no picture format's are not opened; files the read refuses are
// refused with the same message.
TEST(ReadPreview, RefusesWhatTheReadRefuses) {
    test::TempDir dir;
    test::WriteBytes(dir.File("icon.ico"), {0, 0, 1, 0, 0, 0});
    EXPECT_TRUE(ReadPreview(dir.File("icon.ico"), kSide).Picture.IsEmpty());
    // This file does not exist, yet no error comes, unlike for the missing .bmp below: the name
    // alone decides.
    EXPECT_TRUE(ReadPreview(dir.File("missing.txt"), kSide).Picture.IsEmpty());
    EXPECT_THROW(ReadPreview(dir.File("missing.bmp"), kSide), Error);
    test::WriteBytes(dir.File("empty.bmp"), {});
    EXPECT_TRUE(ReadPreview(dir.File("empty.bmp"), kSide).Picture.IsEmpty());

    const struct {
        const char* name;
        Bytes file;
    } refused[] = {
        {"planes 2", test::BmpBuilder().Planes(2).Row({1, 2, 3}).Build()},
        {"rows over the cap", test::BmpBuilder().Size(1, 0x7FFFFFFF).Build()},
        {"PNG cut in its header", CutTo(Png16(4, 4), 20)},
    };
    for (const auto& c : refused) {
        const std::string path = dir.File(std::string(c.name) + ".bmp");
        test::WriteBytes(path, c.file);
        // The full read's message is the expected one, so its wording can change without touching
        // this test.
        const std::string read = test::RefusalOf([&] { ReadPicture(path); });
        EXPECT_EQ(test::RefusalOf([&] { ReadPreview(path, kSide); }), read) << c.name;
    }
}

// Looks at the three colour bytes of each pixel only. An empty picture passes too, so callers
// check the size first.
bool AllBlack(const Bitmap& picture) {
    for (int y = 0; y < picture.Height(); ++y)
        for (int i = 0; i < 3 * picture.Width(); ++i)
            if (picture.PixelRow(y)[i] != 0)
                return false;
    return true;
}

// A header claiming a huge picture over a few bytes costs no more than the preview:
// run in a child whose address space is capped far below the claimed picture.
TEST(ReadPreview, AHugeClaimedPictureCostsNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the cap leaves";
#endif
    test::TempDir dir;
    // 2^29 rows of 1 pixel: 2 GiB of 24-bit rows, the largest picture the read takes;
    // the one row given is not among the sampled ones, which the file lacks: black.
    test::WriteBytes(dir.File("tall.bmp"),
                     test::BmpBuilder().Size(1, 1 << 29).Row({1, 2, 3}).Build());
    // One row of about 1.5 GiB with only its first pixel in the file. The first sampled pixel is
    // (2^29 - 1) / 320 = 1677721, far past it.
    test::WriteBytes(dir.File("wide.bmp"),
                     test::BmpBuilder().Size((1 << 29) - 1, 1).Row({1, 2, 3}).Build());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status alone and leaves by _exit, so it runs no
    // destructors or exit handlers copied from the parent.
    if (child == 0) {
        // 256 MiB of address space, set in the child so that the test process keeps its own limit.
        const rlimit cap{std::size_t{256} << 20, std::size_t{256} << 20};
        ::setrlimit(RLIMIT_AS, &cap);
        // One bit for each failure, so that 3 means both pictures came out wrong.
        int outcome = 0;
        try {
            const PreviewRead tall = ReadPreview(dir.File("tall.bmp"), 160);
            if (tall.Height != (1 << 29) || tall.Picture.Height() != 160 ||
                tall.Picture.Width() != 1 || !AllBlack(tall.Picture))
                outcome |= 1;
            const PreviewRead wide = ReadPreview(dir.File("wide.bmp"), 160);
            if (wide.Width != (1 << 29) - 1 || wide.Picture.Width() != 160 ||
                wide.Picture.Height() != 1 || !AllBlack(wide.Picture))
                outcome |= 2;
        } catch (...) {
            // A failed allocation under the cap lands here as well, as does an error thrown by the
            // reader.
            outcome |= 4;
        }
        ::_exit(outcome);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False if a signal killed the child; the exit status has a meaning only after this check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: tall, 2: wide picture wrong, 4: refused";
}

} // namespace
} // namespace rindel
