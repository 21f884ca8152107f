/*
 * Checks which picture files are read, which are refused and with what message, and which pixels
 * come back. Most tests write hand-made or encoded bytes into a TempDir under a chosen name and
 * read them again, because name and content may disagree. ReadPictureFile picks the kind by
 * extension and gives an empty picture for icons and metafiles, while ReadPicture recognises the
 * format by its bytes. Refusals arrive as Error and are compared by their text. The larger tests
 * set reading by rows and writing in bands beside EncodePicture and DecodePicture, which work on
 * the whole file in memory.
 */
#include "formats/PictureFile.h"
#include "core/Bitmap.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "support/PngBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace rindel {
namespace {

using test::TempDir;
using test::WriteBytes;

// The picture itself is dropped. A read that succeeds gives "(no error)", so a test that expects a
// message fails with readable text instead of passing silently. Exceptions other than Error go
// through to the test.
std::string ReadError(const std::string& path) {
    try {
        ReadPictureFile(path);
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Six bytes: a zero word, the type and a count of 1, each little-endian. Only the low byte of the
// type is kept, so pass values below 256.
std::vector<std::uint8_t> Icon(std::uint16_t type) {
    return {0, 0, static_cast<std::uint8_t>(type), 0, 1, 0};
}

// The claimed size goes to bytes 48 to 51, low byte first: 500 becomes F4 01 00 00. It is separate
// from the real length so that a test can make the two disagree. The actual size must be at least
// 52, because those bytes are written without a check.
std::vector<std::uint8_t> Enhanced(std::uint32_t claimedSize, std::size_t actualSize) {
    std::vector<std::uint8_t> bytes(actualSize, 0);
    bytes[0] = 1;
    bytes[40] = ' ';
    bytes[41] = 'E';
    bytes[42] = 'M';
    bytes[43] = 'F';
    for (int i = 0; i < 4; ++i)
        bytes[48 + i] = static_cast<std::uint8_t>(claimedSize >> (8 * i));
    return bytes;
}

// The checksum is the XOR of the ten little-endian words before it. Here 0xCDD7 ^ 0x9AC6 is
// 0x5711, the two 0x0020 cancel out and 0x0060 makes it 0x5771, stored as 71 57. A bad checksum
// differs in its lowest bit alone, so nothing else can cause the refusal.
std::vector<std::uint8_t> Placeable(bool goodChecksum) {
    std::vector<std::uint8_t> bytes = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0x20, 0, 0x20,
                                       0,    0x60, 0,    0,    0, 0, 0, 0, 0, 1, 0,    9, 0};
    std::uint16_t sum = 0;
    for (int at = 0; at < 20; at += 2)
        sum ^= static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
    if (!goodChecksum)
        sum ^= 1;
    bytes[20] = static_cast<std::uint8_t>(sum);
    bytes[21] = static_cast<std::uint8_t>(sum >> 8);
    return bytes;
}

// Types 0 and 1 both pass as icons, and either metafile form passes under either metafile
// extension. An empty picture has no width and no height, and that is how a caller tells it from a
// picture with pixels.
TEST(PictureFile, IconsAndMetafilesThatPassTheirTestGiveAnEmptyPicture) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"a.ico", Icon(1)},
        {"b.ICO", Icon(0)},
        {"c.emf", Enhanced(120, 120)},
        {"d.wmf", Enhanced(120, 200)}, // the contents decide, not the extension
        {"e.wmf", Placeable(true)},
        {"f.emf", Placeable(true)},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteBytes(dir.File(c.name), c.bytes);
        const Bitmap picture = ReadPictureFile(dir.File(c.name));
        EXPECT_TRUE(picture.IsEmpty()) << c.name;
        EXPECT_EQ(picture.Width(), 0) << c.name;
        EXPECT_EQ(picture.Height(), 0) << c.name;
    }
}

// Each case breaks one thing, so that its message can be tied to it: five bytes where an icon
// needs six, a claimed size of 500 in a file of 120, a checksum one bit off. Data that ends too
// early gives the stream message, while wrong data gives the message of its kind.
TEST(PictureFile, RefusalsByKind) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"short.ico", {0, 0, 1, 0, 1}, Msg::StreamRead()},
        {"type2.ico", Icon(2), Msg::BadIcon()},
        // A bitmap named .ico: the low half of bfSize is read as the icon type.
        {"bmp.ico", {'B', 'M', 58, 0, 0, 0}, Msg::BadIcon()},
        {"cut.emf", Enhanced(500, 120), Msg::StreamRead()},
        {"sum.wmf", Placeable(false), Msg::BadMetafile()},
        {"text.wmf", {'h', 'e', 'l', 'l', 'o'}, Msg::BadMetafile()},
        {"tiny.emf", Enhanced(100, 100), Msg::BadMetafile()},
        {"mb.bmp", {'M', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0}, Msg::BadBitmap()},
        {"ten.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, Msg::StreamRead()},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteBytes(dir.File(c.name), c.bytes);
        EXPECT_EQ(ReadError(dir.File(c.name)), c.message) << c.name;
    }
}

// None of these files exists, so a reader that opened the file first would give the open message
// instead. The extension is what follows the last dot of the last path component, spelled as
// given: "folder.bmp/picture" has none, and "a.b.Jpeg" has "Jpeg".
TEST(PictureFile, TheExtensionDecidesBeforeTheFileIsOpened) {
    TempDir dir;
    const struct {
        std::string path;
        std::string extension;
    } cases[] = {
        {dir.File("missing.jpg"), "jpg"},
        {dir.File("noextension"), ""},
        {dir.File("folder.bmp/picture"), ""},
        {dir.File("a.b.Jpeg"), "Jpeg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadError(c.path), Msg::UnknownPictureKind(c.extension)) << c.path;
}

// The message carries the path as passed in and the system's text for ENOENT, so errno must
// survive from the failed open to the place where the message is built.
TEST(PictureFile, AMissingFileOfAKnownKindGivesTheOpenMessage) {
    TempDir dir;
    for (const char* name : {"gone.bmp", "gone.ico", "gone.wmf"}) {
        const std::string path = dir.File(name);
        EXPECT_EQ(ReadError(path), Msg::FileOpen(path, Msg::SystemText(ENOENT))) << name;
    }
}

// Every kind reads through the same file: a folder or a FIFO of any kind's name is
// refused at once, never read (a FIFO would wait for a writer, a folder threw).
TEST(PictureFile, WhatIsNoPlainFileGivesTheOpenMessageForEveryKind) {
    TempDir dir;
    for (const char* extension : {"bmp", "ico", "emf", "wmf"}) {
        const std::string folder = dir.File(std::string("folder.") + extension);
        const std::string fifo = dir.File(std::string("fifo.") + extension);
        std::filesystem::create_directory(folder);
        // An assertion that ends the test: without the FIFO, the read below would report a missing
        // file and the failure would point to the wrong cause.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_EQ(ReadError(folder), Msg::FileOpen(folder, Msg::SystemText(EISDIR))) << folder;
        EXPECT_EQ(ReadError(fifo), Msg::FileOpen(fifo, Msg::SystemText(EINVAL))) << fifo;
    }
}

// Pixels are stored as blue, green, red. Byte 2 is therefore the red of the first pixel and byte 3
// the blue of the second. The alpha plane is separate and has to be added before a row of it can
// be set; 0x80 makes the second pixel half transparent.
Bitmap TwoPixels() {
    Bitmap picture = Bitmap::CreateBlack(2, 1, RowOrder::TopDown, HeaderForm::Info, BmpSource{});
    std::uint8_t* row = picture.PixelRow(0);
    row[2] = 255; // red, then blue
    row[3] = 255;
    picture.AddAlpha();
    picture.AlphaRow(0)[1] = 0x80;
    return picture;
}

std::vector<std::uint8_t> Encoded(PictureFormat format) {
    return EncodePicture(TwoPixels(), format);
}

// Every picture format is read by its content, whatever its name; the window's own
// reader keeps to its kinds and reads a .bmp as BMP.
TEST(PictureFile, PicturesAreReadByTheirContent) {
    // A BMP without alpha, built once and placed under a PNG name below, so that the case shows
    // both the format and the missing alpha coming from the content.
    const auto bmp24 = [] {
        Bitmap picture = TwoPixels();
        picture.DropAlpha();
        return EncodePicture(picture, PictureFormat::Bmp);
    }();
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        PictureFormat format;
        bool alpha;
        std::string windowRead; // what ReadPictureFile says: "" read, else its message
    } cases[] = {
        {"a.png", Encoded(PictureFormat::Png), PictureFormat::Png, true,
         Msg::UnknownPictureKind("png")},
        {"png.bmp", Encoded(PictureFormat::Png), PictureFormat::Png, true, Msg::BadBitmap()},
        {"bmp.png", bmp24, PictureFormat::Bmp, false, Msg::UnknownPictureKind("png")},
        {"a.bmp", Encoded(PictureFormat::Bmp), PictureFormat::Bmp, true, ""},
        {"a.TIFF", Encoded(PictureFormat::Tiff), PictureFormat::Tiff, true,
         Msg::UnknownPictureKind("TIFF")},
        {"a.webp", Encoded(PictureFormat::Webp), PictureFormat::Webp, true,
         Msg::UnknownPictureKind("webp")},
        // GIF has one transparent index: half transparency is kept as opaque.
        {"a.gif", Encoded(PictureFormat::Gif), PictureFormat::Gif, false,
         Msg::UnknownPictureKind("gif")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteBytes(dir.File(c.name), c.bytes);
        const PictureRead read = ReadPicture(dir.File(c.name));
        EXPECT_EQ(read.Format, c.format);
        EXPECT_EQ(read.Frames, 1);
        // Ends the case if the width is wrong, since the next check reads the first pixel's red
        // byte and needs a row to read from.
        ASSERT_EQ(read.Picture.Width(), 2);
        EXPECT_EQ(std::as_const(read.Picture).PixelRow(0)[2], 255);
        EXPECT_EQ(read.Picture.HasAlpha(), c.alpha);
        EXPECT_EQ(ReadError(dir.File(c.name)), c.windowRead.empty() ? "(no error)" : c.windowRead);
    }
}

// For ReadPicture the name still matters at the edges: a real PNG under an unknown extension is
// refused, and text named .bmp gets the BMP reader's stream message where text named .png gets the
// unknown content one.
TEST(PictureFile, ReadRefusals) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"empty.png", {}, Msg::EmptyPicture()},
        {"text.png", {'h', 'e', 'l', 'l', 'o'}, Msg::UnknownPictureContent()},
        {"text.bmp", {'h', 'e', 'l', 'l', 'o'}, Msg::StreamRead()}, // as it always was
        {"a.xyz", Encoded(PictureFormat::Png), Msg::UnknownPictureKind("xyz")},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteBytes(dir.File(c.name), c.bytes);
        try {
            ReadPicture(dir.File(c.name));
            // Reached only if nothing was thrown; without it a file wrongly accepted would pass
            // unnoticed.
            ADD_FAILURE() << c.name << " was read";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
    }
    TempDir dir;
    WriteBytes(dir.File("empty.bmp"), {});
    // A zero-length file is an error under a PNG name but an empty picture under a BMP name.
    EXPECT_TRUE(ReadPicture(dir.File("empty.bmp")).Picture.IsEmpty());
}

// What a read gives, pixels and alpha, or its message.
std::string Outcome(const std::function<Bitmap()>& read) {
    // The size comes first, then each row's colour bytes, followed by that row's alpha if there is
    // any. Two reads give equal strings only when size, pixels and alpha agree, and a refusal is
    // compared as its message. Row padding is left out because just three bytes a pixel are
    // appended.
    try {
        const Bitmap picture = read();
        std::string out = std::to_string(picture.Width()) + "x" + std::to_string(picture.Height());
        for (std::int32_t y = 0; y < picture.Height(); ++y) {
            const std::uint8_t* row = picture.PixelRow(y);
            out.append(reinterpret_cast<const char*>(row), 3 * std::size_t(picture.Width()));
            if (picture.HasAlpha())
                out.append(reinterpret_cast<const char*>(picture.AlphaRow(y)), picture.Width());
        }
        return out;
    } catch (const Error& e) {
        return std::string("error: ") + e.what();
    }
}

// A PNG whose rows come in order is read from its file a row at a time: the same
// picture, or the same refusal, as the file decoded whole, cut anywhere too.
TEST(PictureFile, APngReadFromItsFileIsThePngDecodedWhole) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    Bitmap varied = Bitmap::CreateBlack(7, 5, RowOrder::BottomUp, HeaderForm::Info, BmpSource{});
    varied.AddAlpha();
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 7; ++x) {
            // Values wrap at 256: column 6 of row 4 gives 222 + 44 = 266, stored as 10. The
            // differences between neighbours along both axes make a shifted or swapped row
            // visible.
            varied.PixelRow(y)[3 * x] = static_cast<std::uint8_t>(37 * x + 11 * y);
            varied.PixelRow(y)[3 * x + 1] = static_cast<std::uint8_t>(y * 50);
            varied.AlphaRow(y)[x] = static_cast<std::uint8_t>(x * 40);
        }
    const std::vector<std::uint8_t> rgba = EncodePicture(varied, PictureFormat::Png);
    // Starts with an empty file and stops one byte short of the whole.
    for (std::size_t cut = 0; cut < rgba.size(); ++cut)
        files.emplace_back("rgba cut at " + std::to_string(cut),
                           std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + cut));
    // A byte changed past the signature, its chunk's CRC made right, so that the change
    // reaches the decoder.
    for (std::size_t at = 8; at < rgba.size(); ++at) {
        std::vector<std::uint8_t> changed = rgba;
        // XOR with a nonzero value always changes the byte. The first eight bytes are left alone,
        // since a damaged signature would end the read before any chunk was looked at.
        changed[at] ^= 0x55;
        test::FixPngCrc(changed, at);
        files.emplace_back("rgba changed at " + std::to_string(at), std::move(changed));
    }
    // Has to come after the alpha version is encoded, as it changes the same bitmap.
    varied.DropAlpha();
    files.emplace_back("rgb", EncodePicture(varied, PictureFormat::Png));
    files.emplace_back("two colours", Encoded(PictureFormat::Png));
    const std::filesystem::path suite = std::filesystem::path(RINDEL_PNGSUITE_DIR) / "png";
    // The suite is optional: without the folder the test runs on the generated files alone.
    if (std::filesystem::is_directory(suite))
        for (const auto& entry : std::filesystem::directory_iterator(suite))
            files.emplace_back(entry.path().filename().string(), test::ReadBytes(entry.path()));
    TempDir dir;
    int inOrder = 0;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        WriteBytes(dir.File("a.png"), bytes);
        // Byte 28 is the interlace method in a PNG header: 8 signature bytes, 8 of chunk length
        // and type, then 12 header bytes before it. Zero means rows in order. The count, checked
        // at the end, proves that the row-by-row path had files to work on; cut and changed files
        // count too.
        inOrder += bytes.size() > 28 && bytes[28] == 0;
        EXPECT_EQ(Outcome([&] { return ReadPicture(dir.File("a.png")).Picture; }),
                  Outcome([&] { return DecodePicture(bytes).picture; }));
    }
    EXPECT_GT(inOrder, 20);
}

// The colour type and the palette chunk, which must be EncodePng's.
std::string PngLayout(const std::vector<std::uint8_t>& bytes) {
    // Byte 25 is the colour type in the header chunk. The walk then starts after the signature and
    // collects the data of the palette and transparency chunks. Give it whole PNGs only, because a
    // chunk's length is taken at its word.
    std::string layout(1, static_cast<char>(bytes.at(25)));
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        const std::size_t length = std::size_t(bytes[at]) << 24 | std::size_t(bytes[at + 1]) << 16 |
                                   std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        const std::string type(bytes.begin() + at + 4, bytes.begin() + at + 8);
        if (type == "PLTE" || type == "tRNS")
            layout += type + std::string(bytes.begin() + at + 8, bytes.begin() + at + 8 + length);
        // Twelve bytes frame the data: length, type and CRC, four each. The header chunk at 8 has
        // 13 data bytes, so the next chunk starts at 8 + 12 + 13 = 33.
        at += 12 + length;
    }
    return layout;
}

// A picture over 64 MiB is written as PNG a band at a time: the pixels, colour type
// and palette are those of the picture encoded whole, through both ways of writing.
TEST(PictureFile, AHugePngIsWrittenInBandsAsItWouldBeWhole) {
    // A row has 3 x 4099 = 12297 colour bytes, and 5471 rows make 67,276,887, just over the
    // 67,108,864 of 64 MiB. The assertion below guards this, as a smaller picture would not reach
    // the banded path.
    constexpr std::int32_t kWidth = 4099, kHeight = 5471; // 64 MiB and a little more
    const struct {
        const char* name;
        int colours; // in vertical stripes, so that every band meets each of them
        bool alpha;
    } cases[] = {{"palette", 200, false},
                 {"palette with alpha", 100, true},
                 {"true colour", 4096, false},
                 {"true colour with alpha", 300, true}};
#if defined(__SANITIZE_THREAD__)
    // A case takes half a minute there; the first has both parallel stages.
    const auto run = std::span(cases).first(1);
#else
    const auto run = std::span(cases);
#endif
    for (const auto& c : run) {
        SCOPED_TRACE(c.name);
        Bitmap picture =
            Bitmap::CreateBlack(kWidth, kHeight, RowOrder::BottomUp, HeaderForm::Info, BmpSource{});
        ASSERT_GT(picture.ImageBytes(), std::size_t{64} << 20);
        if (c.alpha)
            picture.AddAlpha();
        for (std::int32_t y = 0; y < kHeight; ++y) {
            std::uint8_t* row = picture.PixelRow(y);
            for (std::int32_t x = 0; x < kWidth; ++x) {
                // The stripes move one pixel left every 1000 rows: with 200 colours, column 199
                // has colour 199 in row 0 and (199 + 2) % 200 = 1 in row 2500. The width of 4099
                // exceeds the largest count, 4096, so each row holds every colour.
                const int colour = (x + y / 1000) % c.colours;
                row[3 * x] = static_cast<std::uint8_t>(colour);
                row[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(colour * 3);
            }
            // One fully transparent pixel a row, along a diagonal that starts again at column 0
            // after 4099 rows. In the case of 100 colours this gives at most 200 pairs of colour
            // and alpha, which still fit a palette of 256.
            if (c.alpha)
                picture.AlphaRow(y)[y % kWidth] = 0;
        }
        const std::vector<std::uint8_t> whole = EncodePicture(picture, PictureFormat::Png);
        const Bitmap expected = DecodePicture(whole).picture;
        TempDir dir;
        WritePicture(picture, dir.File("written.png"), PictureFormat::Png);
        PreparePicture(picture, dir.File("prepared.png"), PictureFormat::Png).Commit();
        const std::vector<std::uint8_t> written = test::ReadBytes(dir.File("written.png"));
        // Against the whole encoding only the layout is compared here, and the pixels further
        // down, so the compressed bytes may differ. The two ways of writing must agree byte for
        // byte.
        EXPECT_EQ(PngLayout(written), PngLayout(whole));
        EXPECT_TRUE(test::ReadBytes(dir.File("prepared.png")) == written);
        const Bitmap read = ReadPicture(dir.File("written.png")).Picture;
        ASSERT_EQ(read.HasAlpha(), expected.HasAlpha());
        // The size is checked first, so that no row is compared in a picture of another size, and
        // the loop stops at the first row that differs.
        bool same = read.Width() == kWidth && read.Height() == kHeight;
        for (std::int32_t y = 0; y < kHeight && same; ++y)
            same = std::memcmp(read.PixelRow(y), expected.PixelRow(y), 3 * kWidth) == 0 &&
                   (!read.HasAlpha() ||
                    std::memcmp(read.AlphaRow(y), expected.AlphaRow(y), kWidth) == 0);
        EXPECT_TRUE(same);
    }
}

// The format argument decides what is written. The refused JPEG must also leave no file behind,
// which the last check makes sure of.
TEST(PictureFile, WritePictureWritesTheFormatGivenAndNeverJpeg) {
    TempDir dir;
    WritePicture(TwoPixels(), dir.File("out.png"), PictureFormat::Png);
    EXPECT_EQ(ReadPicture(dir.File("out.png")).Format, PictureFormat::Png);
    WritePicture(TwoPixels(), dir.File("out.bmp"), PictureFormat::Bmp);
    EXPECT_EQ(test::ReadBytes(dir.File("out.bmp")), Encoded(PictureFormat::Bmp));
    try {
        WritePicture(TwoPixels(), dir.File("out.jpg"), PictureFormat::Jpeg);
        ADD_FAILURE() << "a JPEG was written";
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), Msg::CannotSaveAs("JPEG"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.jpg")));
}

} // namespace
} // namespace rindel
