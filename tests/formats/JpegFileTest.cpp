// JPEG files made by TurboJPEG's own encoder from known pixels: colour, grey and CMYK
// read back within the loss of the format; cut and oversized files refused.
#include "formats/Formats.h"

#include "core/Messages.h"
#include "formats/FormatFixtures.h"
#include "support/Fixtures.h"
#include "support/Printers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

namespace rindel {
namespace {

using test::RefusalOf;

using test::kMaxImage;
constexpr int kWidth = 37;
constexpr int kHeight = 21;

// Pixels in the given TurboJPEG layout, compressed at high quality without subsampling.
std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& pixels, int pixelFormat,
                                   int subsampling) {
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int result = tjCompress2(handle, pixels.data(), kWidth, 0, kHeight, pixelFormat, &jpeg,
                                   &size, subsampling, 98, 0);
    EXPECT_EQ(result, 0) << tjGetErrorStr2(handle);
    std::vector<std::uint8_t> file(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return file;
}

// Blocks of flat colour, so that the loss stays small and every channel differs.
Rgb ColourAt(int x, int y) {
    return Rgb{x < kWidth / 2 ? 230 : 20, y < kHeight / 2 ? 200 : 40, (x / 8) % 2 ? 160 : 60};
}

// The samples of every pixel, rows top first, as samplesOf gives them for its colour.
std::vector<std::uint8_t> PixelBytes(Rgb (*colourAt)(int, int),
                                     const std::function<std::vector<int>(Rgb)>& samplesOf) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (const int sample : samplesOf(colourAt(x, y)))
                pixels.push_back(static_cast<std::uint8_t>(sample));
    return pixels;
}

std::vector<std::uint8_t> RgbPixels() {
    return PixelBytes(ColourAt, [](Rgb c) { return std::vector{c.Red, c.Green, c.Blue}; });
}

// Away from the blocks' edges, where JPEG's ringing is largest.
bool Inner(int x, int y) {
    return x % 8 > 1 && x % 8 < 6 && std::abs(x - kWidth / 2) > 2 && std::abs(y - kHeight / 2) > 2;
}

void ExpectColours(const Bitmap& picture, Rgb (*expected)(int, int), int tolerance) {
    ASSERT_EQ(picture.Width(), kWidth);
    ASSERT_EQ(picture.Height(), kHeight);
    EXPECT_FALSE(picture.HasAlpha());
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (!Inner(x, y))
                continue;
            const std::uint8_t* bgr = picture.PixelRow(y) + 3 * x;
            const Rgb want = expected(x, y);
            EXPECT_NEAR(bgr[2], want.Red, tolerance) << x << "," << y;
            EXPECT_NEAR(bgr[1], want.Green, tolerance) << x << "," << y;
            EXPECT_NEAR(bgr[0], want.Blue, tolerance) << x << "," << y;
        }
}

TEST(JpegFile, ColourFileReadsAsWritten) {
    const DecodedPicture decoded =
        DecodeJpeg(Compress(RgbPixels(), TJPF_RGB, TJSAMP_444), kMaxImage);
    EXPECT_EQ(decoded.format, PictureFormat::Jpeg);
    EXPECT_EQ(decoded.frames, 1);
    ExpectColours(decoded.picture, ColourAt, 6);
}

Rgb GreyAt(int x, int y) {
    const int grey = (x / 8 + y / 8) % 2 ? 200 : 50;
    return Rgb{grey, grey, grey};
}

TEST(JpegFile, GreyFileReadsAsEqualChannels) {
    const std::vector<std::uint8_t> grey =
        PixelBytes(GreyAt, [](Rgb c) { return std::vector{c.Red}; });
    const DecodedPicture decoded = DecodeJpeg(Compress(grey, TJPF_GRAY, TJSAMP_GRAY), kMaxImage);
    ExpectColours(decoded.picture, GreyAt, 6);
}

// Adobe's inverted inks: 255 is no ink, so (255, 0, 0, 255) is pure cyan-free magenta and
// yellow over white, which is red.
TEST(JpegFile, CmykFileReadsAsItsColours) {
    std::vector<std::uint8_t> inks = PixelBytes(ColourAt, [](Rgb c) {
        return std::vector{c.Red, c.Green, c.Blue, 255};
    });
    const DecodedPicture decoded = DecodeJpeg(Compress(inks, TJPF_CMYK, TJSAMP_444), kMaxImage);
    ExpectColours(decoded.picture, ColourAt, 6);

    // Half the key darkens every colour to half.
    for (std::size_t i = 3; i < inks.size(); i += 4)
        inks[i] = 128;
    const DecodedPicture darker = DecodeJpeg(Compress(inks, TJPF_CMYK, TJSAMP_444), kMaxImage);
    ExpectColours(
        darker.picture,
        [](int x, int y) {
            const Rgb c = ColourAt(x, y);
            return Rgb{c.Red * 128 / 255, c.Green * 128 / 255, c.Blue * 128 / 255};
        },
        6);
}

TEST(JpegFile, CutFilesAreRefused) {
    const std::vector<std::uint8_t> file = Compress(RgbPixels(), TJPF_RGB, TJSAMP_420);
    test::ExpectTruncationsRefused(
        file, [](auto bytes) { DecodeJpeg(bytes, kMaxImage); }, Msg::BadPicture("JPEG"));
}

// The frame header (FF C0 baseline, FF C2 progressive: length, precision, then height
// and width) made to claim width x height.
void PatchFrameSize(std::vector<std::uint8_t>& file, int width, int height) {
    std::size_t at = 2;
    while (!(file[at] == 0xFF && (file[at + 1] == 0xC0 || file[at + 1] == 0xC2)))
        at += 2 + (file[at + 2] << 8 | file[at + 3]);
    file[at + 5] = static_cast<std::uint8_t>(height >> 8);
    file[at + 6] = static_cast<std::uint8_t>(height & 0xFF);
    file[at + 7] = static_cast<std::uint8_t>(width >> 8);
    file[at + 8] = static_cast<std::uint8_t>(width & 0xFF);
}

TEST(JpegFile, HugeSizeInTheHeaderIsRefusedBeforeDecoding) {
    std::vector<std::uint8_t> file = Compress(RgbPixels(), TJPF_RGB, TJSAMP_444);
    PatchFrameSize(file, 65000, 65000);
    EXPECT_EQ(RefusalOf([&] { DecodeJpeg(file, kMaxImage); }),
              Msg::PictureTooLarge("JPEG", 65000, 65000));
}

// A Huffman code takes a bit at least and every block is coded: fewer bits than blocks
// cannot hold the picture, baseline or progressive.
TEST(JpegFile, FrameLargerThanItsDataCanHoldIsRefused) {
    for (std::vector<std::uint8_t> file :
         {test::FlatGreyJpeg(64, 64, 100, 90), test::ManyScanJpeg(64, 64, 10)}) {
        PatchFrameSize(file, 4000, 4000);
        EXPECT_EQ(RefusalOf([&] { DecodeJpeg(file, kMaxImage); }),
                  Msg::PictureDataTooShort("JPEG", 4000, 4000));
    }
}

void ExpectAllGrey128(const Bitmap& picture) {
    const std::vector<Rgb> pixels = test::PixelsOf(picture);
    EXPECT_EQ(std::ranges::count(pixels, Rgb{128, 128, 128}), std::ssize(pixels));
}

// Each scan passes over all 16384 blocks of a 1024 x 1024 picture for its 16 bytes:
// a hundred of them cost as much as a file 25 times larger would. Over 64 x 64 the same
// hundred scans cost little, and ten over the large one are a normal progression.
TEST(JpegFile, ScansBeyondWhatTheirDataPaysForAreRefused) {
    EXPECT_EQ(RefusalOf([] { DecodeJpeg(test::ManyScanJpeg(1024, 1024, 100), kMaxImage); }),
              Msg::TooManyJpegScans(100));
    ExpectAllGrey128(DecodeJpeg(test::ManyScanJpeg(64, 64, 100), kMaxImage).picture);
    ExpectAllGrey128(DecodeJpeg(test::ManyScanJpeg(1024, 1024, 10), kMaxImage).picture);
}

// One colour a picture is as dense as the encoder's files come, about two bits a block.
TEST(JpegFile, FlatPicturesAreReadBaselineOrProgressive) {
    constexpr int kSide = 2048;
    const std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> rgb;
        for (int i = 0; i < kSide * kSide; ++i)
            rgb.insert(rgb.end(), {200, 30, 90});
        return rgb;
    }();
    for (const int subsampling : {TJSAMP_420, TJSAMP_444, TJSAMP_GRAY})
        for (const int flags : {0, TJFLAG_PROGRESSIVE}) {
            tjhandle handle = tjInitCompress();
            unsigned char* jpeg = nullptr;
            unsigned long size = 0;
            ASSERT_EQ(tjCompress2(handle, pixels.data(), kSide, 0, kSide, TJPF_RGB, &jpeg, &size,
                                  subsampling, 75, flags),
                      0);
            const std::vector<std::uint8_t> file(jpeg, jpeg + size);
            tjFree(jpeg);
            tjDestroy(handle);
            const Bitmap picture = DecodeJpeg(file, kMaxImage).picture;
            ASSERT_EQ(picture.Width(), kSide) << subsampling << "," << flags;
            const std::uint8_t* bgr = picture.PixelRow(kSide - 1) + 3 * (kSide - 1);
            EXPECT_NEAR(bgr[2], subsampling == TJSAMP_GRAY ? 88 : 200, 3) << subsampling;
        }
}

// cjpeg -arithmetic of one colour over 2048 x 2048: its codes take far less than a bit
// a block, so its few bytes are no sign of a forged size.
TEST(JpegFile, ArithmeticCodedFlatPictureIsRead) {
    const std::vector<std::uint8_t> file = test::ReadBytes(
        (std::filesystem::path(RINDEL_TEST_DATA_DIR) / "jpeg" / "flat-arithmetic.jpg").string());
    ASSERT_LT(file.size(), 2048 * 2048 / 64 / 8);
    const Bitmap picture = DecodeJpeg(file, kMaxImage).picture;
    ASSERT_EQ(picture.Width(), 2048);
    const std::uint8_t* bgr = picture.PixelRow(2047) + 3 * 2047;
    EXPECT_NEAR(bgr[2], 200, 3);
    EXPECT_NEAR(bgr[1], 30, 3);
    EXPECT_NEAR(bgr[0], 90, 3);
}

// cjpeg -quality 95 -sample F of a 32 x 24 picture of flat quarters (the colours of
// QuarterAt), and ImageMagick's convert -colorspace CMYK -sampling-factor of the same:
// factors TurboJPEG's header call named no subsampling for.
Rgb QuarterAt(int x, int y) {
    return Rgb{x < 16 ? 230 : 20, y < 12 ? 200 : 40, (x / 8) % 2 ? 160 : 60};
}

std::vector<std::uint8_t> JpegData(const std::string& name) {
    return test::ReadBytes((std::filesystem::path(RINDEL_TEST_DATA_DIR) / "jpeg" / name).string());
}

TEST(JpegFile, EverySamplingFactorIsRead) {
    for (const char* name :
         {"sample-1x3.jpg", "sample-3x1.jpg", "sample-2x1-1x2-1x1.jpg", "sample-3x2-1x1-1x1.jpg",
          "cmyk-1x2-2x1-1x1-1x1.jpg", "restart-every-row.jpg"}) {
        SCOPED_TRACE(name);
        const Bitmap picture = DecodeJpeg(JpegData(name), kMaxImage).picture;
        ASSERT_EQ(picture.Width(), 32);
        ASSERT_EQ(picture.Height(), 24);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) {
                // Away from the quarters' and blocks' edges, where the loss is largest.
                if (x % 8 < 2 || x % 8 > 5 || std::abs(x - 16) < 3 || std::abs(y - 12) < 3)
                    continue;
                const std::uint8_t* bgr = picture.PixelRow(y) + 3 * x;
                const Rgb want = QuarterAt(x, y);
                EXPECT_NEAR(bgr[2], want.Red, 6) << x << "," << y;
                EXPECT_NEAR(bgr[1], want.Green, 6) << x << "," << y;
                EXPECT_NEAR(bgr[0], want.Blue, 6) << x << "," << y;
            }
    }
}

// An APP1 segment holding an Exif block: "Exif\0\0", then a TIFF structure in either byte
// order whose first directory holds the entries given (tag, type, count, value).
struct ExifEntry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

// gap bytes lie between the TIFF header and the directory; directoryAt, when given, is
// the offset the header claims instead.
std::vector<std::uint8_t> ExifSegment(bool bigEndian, const std::vector<ExifEntry>& entries,
                                      std::uint32_t gap = 0, std::uint32_t directoryAt = 0) {
    std::vector<std::uint8_t> segment{0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
            segment.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    const std::uint8_t order = bigEndian ? 'M' : 'I';
    segment.push_back(order);
    segment.push_back(order);
    put(42, 2);
    put(directoryAt ? directoryAt : 8 + gap, 4);
    segment.resize(segment.size() + gap, 0xEE);
    put(static_cast<std::uint32_t>(entries.size()), 2);
    for (const ExifEntry& entry : entries) {
        put(entry.tag, 2);
        put(entry.type, 2);
        put(entry.count, 4);
        // A short value lies in the field's first two bytes.
        if (entry.type == 3) {
            put(entry.value, 2);
            put(0, 2);
        } else {
            put(entry.value, 4);
        }
    }
    put(0, 4); // no next directory
    const std::size_t length = segment.size() - 2;
    segment[2] = static_cast<std::uint8_t>(length >> 8);
    segment[3] = static_cast<std::uint8_t>(length & 0xFF);
    return segment;
}

// The file with the segment right after its SOI.
std::vector<std::uint8_t> WithSegment(std::vector<std::uint8_t> file,
                                      const std::vector<std::uint8_t>& segment) {
    file.insert(file.begin() + 2, segment.begin(), segment.end());
    return file;
}

constexpr std::uint16_t kOrientation = 0x0112;
constexpr std::uint16_t kShort = 3;
const ExifEntry kMake{0x010F, 2, 20, 200}; // ASCII elsewhere in the block

struct ExifCase {
    const char* name;
    std::vector<std::uint8_t> segment;
    int orientation; // what the picture must be shown as
};

// Each orientation turns the stored picture as TIFF's does: the pixels of the file read
// without the block, each at the place the orientation shows it, sides swapped by 5 to 8.
TEST(JpegFile, ExifOrientationIsApplied) {
    const std::vector<std::uint8_t> file = Compress(RgbPixels(), TJPF_RGB, TJSAMP_420);
    const Bitmap stored = DecodeJpeg(file, kMaxImage).picture;
    std::vector<ExifCase> cases;
    for (int orientation = 1; orientation <= 8; ++orientation)
        cases.push_back(
            {"orientation",
             ExifSegment(orientation % 2 == 0,
                         {{kOrientation, kShort, 1, static_cast<std::uint32_t>(orientation)}}),
             orientation});
    cases.push_back(
        {"after another tag", ExifSegment(false, {kMake, {kOrientation, kShort, 1, 6}}), 6});
    cases.push_back(
        {"directory after a gap", ExifSegment(true, {{kOrientation, kShort, 1, 8}}, 30), 8});
    // What is not an orientation leaves the picture as stored.
    cases.push_back({"value 0", ExifSegment(false, {{kOrientation, kShort, 1, 0}}), 1});
    cases.push_back({"value 9", ExifSegment(false, {{kOrientation, kShort, 1, 9}}), 1});
    cases.push_back({"two values", ExifSegment(false, {{kOrientation, kShort, 2, 6}}), 1});
    cases.push_back({"not a short", ExifSegment(false, {{kOrientation, 4, 1, 6}}), 1});
    cases.push_back({"directory past the block",
                     ExifSegment(false, {{kOrientation, kShort, 1, 6}}, 0, 4000), 1});
    {
        // The block ends inside the orientation's entry, before its value.
        std::vector<std::uint8_t> segment =
            ExifSegment(false, {kMake, {kOrientation, kShort, 1, 6}});
        segment.resize(segment.size() - 8); // the value field and the next directory's offset
        segment[3] = static_cast<std::uint8_t>(segment.size() - 2);
        cases.push_back({"entry cut by the end of the block", segment, 1});
    }
    {
        std::vector<std::uint8_t> segment = ExifSegment(false, {{kOrientation, kShort, 1, 6}});
        segment[4] = 'X'; // no Exif block, as XMP's APP1 is not
        cases.push_back({"another APP1", segment, 1});
    }
    for (const ExifCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.orientation));
        const Bitmap shown = DecodeJpeg(WithSegment(file, c.segment), kMaxImage).picture;
        const bool swapped = c.orientation >= 5;
        ASSERT_EQ(shown.Width(), swapped ? kHeight : kWidth);
        ASSERT_EQ(shown.Height(), swapped ? kWidth : kHeight);
        int misses = 0;
        for (int y = 0; y < kHeight && misses < 5; ++y)
            for (int x = 0; x < kWidth && misses < 5; ++x) {
                const auto [shownX, shownY] = test::ShownAt(c.orientation, kWidth, kHeight, x, y);
                const std::uint8_t* want = stored.PixelRow(y) + 3 * x;
                const std::uint8_t* got = shown.PixelRow(shownY) + 3 * shownX;
                if (!std::equal(want, want + 3, got)) {
                    ++misses;
                    ADD_FAILURE() << "stored (" << x << "," << y << ") is not at (" << shownX << ","
                                  << shownY << ")";
                }
            }
    }
}

// bytes put before the nth marker FF marker (counted from 0). Markers never stand in
// entropy-coded data, where an FF is followed by a stuffed 00 or a restart.
std::vector<std::uint8_t> InsertedBefore(std::vector<std::uint8_t> file, std::uint8_t marker,
                                         int nth, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t at = 0; at + 1 < file.size(); ++at) {
        if (file[at] == 0xFF && file[at + 1] == marker && nth-- == 0) {
            file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
            return file;
        }
    }
    ADD_FAILURE() << "no marker " << int(marker);
    return file;
}

std::vector<std::uint8_t> ProgressiveFile() {
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const std::vector<std::uint8_t> pixels = RgbPixels();
    EXPECT_EQ(tjCompress2(handle, pixels.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &size,
                          TJSAMP_420, 90, TJFLAG_PROGRESSIVE),
              0);
    std::vector<std::uint8_t> file(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return file;
}

// Stray bytes outside the entropy-coded data, as editors leave them between segments and
// after a scan, cost no pixel: the picture is the one without them.
TEST(JpegFile, StrayBytesBetweenSegmentsAreReadPast) {
    const std::vector<std::uint8_t> stray{0x00, 0x12, 0xFE, 0x34};
    const std::vector<std::uint8_t> baseline = Compress(RgbPixels(), TJPF_RGB, TJSAMP_420);
    const std::vector<std::uint8_t> progressive = ProgressiveFile();
    const std::vector<std::uint8_t> restarts = JpegData("restart-every-row.jpg");
    const struct {
        const char* name;
        std::vector<std::uint8_t> file, stray;
    } cases[] = {
        {"before the quantisation tables", baseline, InsertedBefore(baseline, 0xDB, 0, stray)},
        {"before the frame", baseline, InsertedBefore(baseline, 0xC0, 0, stray)},
        {"after the last scan", baseline, InsertedBefore(baseline, 0xD9, 0, stray)},
        {"between progressive scans", progressive, InsertedBefore(progressive, 0xDA, 3, stray)},
        {"after a restart interval", restarts, InsertedBefore(restarts, 0xD0, 0, stray)},
        {"many after a restart interval", restarts,
         InsertedBefore(restarts, 0xD0, 0, std::vector<std::uint8_t>(100, 0x5A))},
        {"after the last restart interval", restarts, InsertedBefore(restarts, 0xD9, 0, stray)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap whole = DecodeJpeg(c.file, kMaxImage).picture;
        const Bitmap read = DecodeJpeg(c.stray, kMaxImage).picture;
        EXPECT_EQ(test::PixelsOf(read), test::PixelsOf(whole));
    }
}

// The first restart marker made RST5 where RST0 is due: libjpeg must resynchronise.
std::vector<std::uint8_t> RestartMarkerRenumbered() {
    std::vector<std::uint8_t> file = JpegData("restart-every-row.jpg");
    for (std::size_t at = 0; at + 1 < file.size(); ++at)
        if (file[at] == 0xFF && file[at + 1] == 0xD0) {
            file[at + 1] = 0xD5;
            break;
        }
    return file;
}

// ManyScanJpeg's DC scan with its refinement's successive approximation made one it
// cannot follow (Ah 5 after no scan of that coefficient): a bad progression.
std::vector<std::uint8_t> BadProgression() {
    std::vector<std::uint8_t> file = test::ManyScanJpeg(64, 64, 2);
    std::size_t scans = 0;
    for (std::size_t at = 0; at + 9 < file.size(); ++at)
        if (file[at] == 0xFF && file[at + 1] == 0xDA && ++scans == 2)
            file[at + 9] = 0x5D; // Ah 5, Al 13
    return file;
}

// A DC difference whose Huffman code the table does not hold: ManyScanJpeg's table has
// the one code 0, so 1 bits are corrupt data.
std::vector<std::uint8_t> BadHuffmanCode() {
    std::vector<std::uint8_t> file = test::ManyScanJpeg(64, 64, 1);
    for (std::size_t at = 0; at + 1 < file.size(); ++at)
        if (file[at] == 0xFF && file[at + 1] == 0xDA) {
            file[at + 2 + 8] = 0xF0; // the first data byte after the 8-byte scan header
            break;
        }
    return file;
}

// What would leave made-up pixels is refused: restart markers out of their order, a bad
// progression, corrupt codes (and cut scans, above).
TEST(JpegFile, CorruptScansAreRefused) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
    } cases[] = {
        {"restart marker out of order", RestartMarkerRenumbered()},
        {"bad progression", BadProgression()},
        {"bad Huffman code", BadHuffmanCode()},
    };
    for (const auto& c : cases) {
        const std::string message = RefusalOf([&] { DecodeJpeg(c.file, kMaxImage); });
        EXPECT_EQ(message.rfind(Msg::BadPicture("JPEG") + "。エラーメッセージ\"", 0), 0u)
            << c.name << ": " << message;
    }
}

TEST(JpegFile, OtherBytesAreRefusedWithTheLibrarysText) {
    const std::vector<std::uint8_t> notJpeg{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
    const std::string message = RefusalOf([&] { DecodeJpeg(notJpeg, kMaxImage); });
    EXPECT_EQ(message.rfind(Msg::BadPicture("JPEG") + "。エラーメッセージ\"", 0), 0u) << message;
}

} // namespace
} // namespace rindel
