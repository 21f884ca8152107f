/*
 * Checks the bytes the BMP writer produces and that the reader gets the same picture back. The
 * tests build a small Bitmap in memory, save it into a temporary directory of their own, then read
 * the file raw to check header fields and pixel bytes at fixed offsets, or load it again to
 * compare pictures. Expected sizes follow from rows being padded to a multiple of four bytes: a
 * 24-bit row of 3 pixels takes 12 bytes. Pictures are addressed with row 0 at the top, whatever
 * order the file stores, so the expected offsets depend on the row order and header form given at
 * creation.
 */
#include "formats/BmpWriter.h"

#include "core/Bitmap.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "formats/BmpReader.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>

namespace rindel {
namespace {

using test::ReadBytes;
using test::TempDir;

// Little-endian read without a bounds check, so at + 3 must lie inside b.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The top byte is widened before the shift: as a promoted int, a byte of 0x80 or more shifted
    // by 24 would not fit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8;
}

// The defaults give the plainest file, a 40-byte info header with the bottom row first; tests
// about order or form pass their own.
Bitmap MakePicture(int width, int height, HeaderForm form = HeaderForm::Info,
                   RowOrder order = RowOrder::BottomUp) {
    return Bitmap::CreateBlack(width, height, order, form, BmpSource{});
}

// Takes red, green, blue but stores blue first, as the rows of a Bitmap do; y counts from the top.
void SetPixel(Bitmap& picture, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* row = picture.PixelRow(y);
    row[3 * x] = b;
    row[3 * x + 1] = g;
    row[3 * x + 2] = r;
}

TEST(BmpWriter, InfoHeaderFields) {
    TempDir dir;
    Bitmap picture = MakePicture(3, 2);
    WriteBmpFile(picture, dir.File("p.bmp"));
    const auto bytes = ReadBytes(dir.File("p.bmp"));
    // 14 + 40 bytes of headers and two rows of 12 (9 bytes of pixels, 3 of padding) make 78.
    ASSERT_EQ(bytes.size(), 78u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(U32(bytes, 2), 78u);  // bfSize
    EXPECT_EQ(U32(bytes, 6), 0u);   // reserved
    EXPECT_EQ(U32(bytes, 10), 54u); // bfOffBits
    EXPECT_EQ(U32(bytes, 14), 40u); // biSize
    EXPECT_EQ(U32(bytes, 18), 3u);
    EXPECT_EQ(U32(bytes, 22), 2u);
    EXPECT_EQ(U16(bytes, 26), 1u);
    EXPECT_EQ(U16(bytes, 28), 24u);
    EXPECT_EQ(U32(bytes, 30), 0u);
    EXPECT_EQ(U32(bytes, 34), 24u); // biSizeImage
    EXPECT_EQ(U32(bytes, 46), 0u);
    EXPECT_EQ(U32(bytes, 50), 0u);
}

// A picture with alpha: 32 bits a pixel with an alpha mask in a V4 header, rows in
// the picture's order, read back with its alpha; from a core-form picture too.
TEST(BmpWriter, AlphaIsWrittenAtThirtyTwoBitsAndReadBack) {
    // The core form is included because a 12-byte core header has no room for channel masks, so
    // alpha must bring the V4 header here too.
    for (const auto& [form, order] : {std::pair{HeaderForm::Info, RowOrder::BottomUp},
                                      std::pair{HeaderForm::Info, RowOrder::TopDown},
                                      std::pair{HeaderForm::Core, RowOrder::BottomUp}}) {
        TempDir dir;
        Bitmap picture = MakePicture(3, 2, form, order);
        picture.AddAlpha();
        SetPixel(picture, 0, 0, 1, 2, 3);
        SetPixel(picture, 2, 1, 4, 5, 6);
        picture.AlphaRow(0)[0] = 0x40;
        picture.AlphaRow(1)[2] = 0;
        SaveBmpFile(picture, dir.File("a.bmp"));
        const auto bytes = ReadBytes(dir.File("a.bmp"));
        // Rows of four-byte pixels need no padding: 14 + 108 + 24 = 146.
        ASSERT_EQ(bytes.size(), 14u + 108 + 4 * 6);
        EXPECT_EQ(U32(bytes, 10), 122u); // bfOffBits
        EXPECT_EQ(U32(bytes, 14), 108u); // bV4Size
        EXPECT_EQ(U16(bytes, 28), 32u);  // bV4BitCount
        EXPECT_EQ(U32(bytes, 30), 3u);   // BI_BITFIELDS
        // The masks follow the first 40 header bytes in the order red, green, blue, alpha, so red
        // is at 54 and alpha at 66.
        EXPECT_EQ(U32(bytes, 54), 0x00FF0000u);
        EXPECT_EQ(U32(bytes, 66), 0xFF000000u); // bV4AlphaMask
        const bool topDown = order == RowOrder::TopDown;
        // A negative height is how BMP marks a file whose top row comes first.
        EXPECT_EQ(static_cast<std::int32_t>(U32(bytes, 22)), topDown ? -2 : 2);
        // The top-left pixel: first row written for top-down files, second otherwise.
        const std::size_t topLeft = 122 + (topDown ? 0 : 12);
        // Bottom-up, the 12 bytes of row 1 come first, so pixel (0, 0) is at 122 + 12 = 134. Its
        // colour 1, 2, 3 is stored as 3, 2, 1, followed by its alpha.
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + topLeft, bytes.begin() + topLeft + 4),
                  (std::vector<std::uint8_t>{3, 2, 1, 0x40}));

        Bitmap back;
        back = LoadBmpFile(dir.File("a.bmp"));
        ASSERT_TRUE(back.HasAlpha());
        EXPECT_EQ(std::as_const(back).AlphaRow(0)[0], 0x40);
        EXPECT_EQ(std::as_const(back).AlphaRow(1)[2], 0);
        // Pixel (1, 1) was never given an alpha, so this also holds AddAlpha to starting out
        // opaque.
        EXPECT_EQ(std::as_const(back).AlphaRow(1)[1], 255);
        // Byte 6 is the blue of pixel 2 (3 * 2), set to 6 above; its colour must survive although
        // its alpha is 0.
        EXPECT_EQ(std::as_const(back).PixelRow(1)[6], 6);
    }
}

// The smallest picture: 54 bytes of headers, 3 of pixel and 1 of padding, which must be zero.
TEST(BmpWriter, OnePixelIsFiftyEightBytes) {
    TempDir dir;
    Bitmap picture = MakePicture(1, 1);
    SetPixel(picture, 0, 0, 1, 2, 3);
    SaveBmpFile(picture, dir.File("p.bmp"));
    const auto bytes = ReadBytes(dir.File("p.bmp"));
    ASSERT_EQ(bytes.size(), 58u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 54, bytes.end()),
              (std::vector<std::uint8_t>{3, 2, 1, 0}));
}

// Six bytes of pixels are padded to 8, so the file has 54 + 8 = 62 bytes. Pure red and pure blue
// would change places if the channel order were wrong.
TEST(BmpWriter, PixelsAreBlueGreenRedWithPadding) {
    TempDir dir;
    Bitmap picture = MakePicture(2, 1);
    SetPixel(picture, 0, 0, 255, 0, 0);
    SetPixel(picture, 1, 0, 0, 0, 255);
    SaveBmpFile(picture, dir.File("p.bmp"));
    const auto bytes = ReadBytes(dir.File("p.bmp"));
    EXPECT_EQ(U32(bytes, 2), 62u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 54, bytes.end()),
              (std::vector<std::uint8_t>{0, 0, 0xFF, 0xFF, 0, 0, 0, 0}));
}

// One marked pixel in the top row shows which row was written first. Core with top-down is not
// among the cases, as the core header's height is an unsigned 16-bit field and cannot carry the
// negative sign.
TEST(BmpWriter, RowsGoInThePicturesOrder) {
    const struct {
        HeaderForm form;
        RowOrder order;
        std::uint32_t offset;
        bool bottomFirst;
        std::int32_t storedHeight;
    } cases[] = {
        {HeaderForm::Info, RowOrder::BottomUp, 54, true, 2},
        {HeaderForm::Info, RowOrder::TopDown, 54, false, -2},
        {HeaderForm::Core, RowOrder::BottomUp, 26, true, 2},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Bitmap picture = MakePicture(3, 2, c.form, c.order);
        SetPixel(picture, 0, 0, 9, 9, 9); // top row
        SaveBmpFile(picture, dir.File("p.bmp"));
        const auto bytes = ReadBytes(dir.File("p.bmp"));
        // Both forms hold two rows of 12 bytes; only the header length differs, 14 + 40 = 54 or 14
        // + 12 = 26.
        ASSERT_EQ(bytes.size(), c.offset + 24);
        EXPECT_EQ(U32(bytes, 2), c.offset + 24);
        EXPECT_EQ(U32(bytes, 10), c.offset);
        // Core width and height are 16 bits each, which moves planes and bit count to 22 and 24;
        // storedHeight is therefore compared for the info form alone.
        if (c.form == HeaderForm::Core) {
            EXPECT_EQ(U32(bytes, 14), 12u);
            EXPECT_EQ(U16(bytes, 18), 3u);
            EXPECT_EQ(U16(bytes, 20), 2u);
            EXPECT_EQ(U16(bytes, 22), 1u);
            EXPECT_EQ(U16(bytes, 24), 24u);
        } else {
            EXPECT_EQ(static_cast<std::int32_t>(U32(bytes, 22)), c.storedHeight);
        }
        // With the bottom row first, the top row starts one stride of 12 bytes later.
        const std::size_t topRowAt = c.offset + (c.bottomFirst ? 12 : 0);
        EXPECT_EQ(bytes[topRowAt], 9);
        // The other row stayed black, so a writer that repeated the marked row would fail here.
        EXPECT_EQ(bytes[c.offset + (c.bottomFirst ? 0 : 12)], 0);
    }
}

// The two resolutions differ so that swapped axes would be noticed.
TEST(BmpWriter, ResolutionOfTheSourceIsKept) {
    TempDir dir;
    BmpSource source;
    source.XPelsPerMeter = 2835;
    source.YPelsPerMeter = 1417;
    Bitmap picture = Bitmap::CreateBlack(1, 1, RowOrder::BottomUp, HeaderForm::Info, source);
    SaveBmpFile(picture, dir.File("p.bmp"));
    const auto bytes = ReadBytes(dir.File("p.bmp"));
    EXPECT_EQ(U32(bytes, 38), 2835u);
    EXPECT_EQ(U32(bytes, 42), 1417u);
}

TEST(BmpWriter, EmptyPictureLeavesAZeroLengthFileThatReadsBackEmpty) {
    TempDir dir;
    const std::string path = dir.File("p.bmp");
    // The path already has content, so saving an empty picture must truncate the file, not merely
    // skip the write.
    test::WriteText(path, "something that was there");
    SaveBmpFile(Bitmap(), path);
    EXPECT_TRUE(ReadBytes(path).empty());

    // The target starts as a 2x2 picture, so the load has to replace it with an empty one; an
    // untouched target would fail.
    Bitmap back = MakePicture(2, 2);
    back = LoadBmpFile(path);
    EXPECT_TRUE(back.IsEmpty());
    EXPECT_EQ(back.Width(), 0);
    EXPECT_EQ(back.Height(), 0);
}

// The marked pixel is in the top row alone, so the two orders give different bytes and the encoder
// must follow the order as the file writer does.
TEST(BmpWriter, EncodeBmpGivesTheBytesOfTheSavedFile) {
    for (const RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown}) {
        TempDir dir;
        Bitmap picture = MakePicture(5, 3, HeaderForm::Info, order);
        SetPixel(picture, 4, 0, 1, 2, 3);
        SaveBmpFile(picture, dir.File("p.bmp"));
        EXPECT_EQ(EncodeBmp(picture), ReadBytes(dir.File("p.bmp")));
    }
    // No bytes at all, matching the zero-length file that saving an empty picture leaves.
    EXPECT_TRUE(EncodeBmp(Bitmap()).empty());
}

// An odd size exercises the padding of every row.
TEST(BmpWriter, RoundTripKeepsEveryPixelSizeOrderAndForm) {
    // Order and form are checked after loading as well, so the reader has to recover both from the
    // header.
    const struct {
        HeaderForm form;
        RowOrder order;
    } cases[] = {{HeaderForm::Info, RowOrder::BottomUp},
                 {HeaderForm::Info, RowOrder::TopDown},
                 {HeaderForm::Core, RowOrder::BottomUp}};
    // The fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 random(47);
    for (const auto& c : cases) {
        TempDir dir;
        Bitmap picture = MakePicture(47, 33, c.form, c.order);
        for (int y = 0; y < 33; ++y)
            for (int x = 0; x < 47 * 3; ++x)
                picture.PixelRow(y)[x] = static_cast<std::uint8_t>(random());
        SaveBmpFile(picture, dir.File("p.bmp"));
        Bitmap back;
        back = LoadBmpFile(dir.File("p.bmp"));
        ASSERT_EQ(back.Width(), 47);
        ASSERT_EQ(back.Height(), 33);
        EXPECT_EQ(back.Order(), c.order);
        EXPECT_EQ(back.Form(), c.form);
        // Compares the 141 bytes of pixels in a row and leaves out the 3 that pad it to 144. The
        // first differing row ends the test.
        for (int y = 0; y < 33; ++y)
            ASSERT_EQ(std::memcmp(std::as_const(back).PixelRow(y),
                                  std::as_const(picture).PixelRow(y), 47 * 3),
                      0)
                << "row " << y;
    }
}

} // namespace
} // namespace rindel
