// The headers of every format read without a pixel decoded: sizes and frames as the
// decoders find them, bad headers refused as the decoders refuse them, and any cut or
// changed byte of a file never a crash or a hang.
#include "formats/PictureHead.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/ReadOnlyFile.h"
#include "formats/FormatFixtures.h"
#include "formats/Formats.h"
#include "support/Fixtures.h"
#include "support/GifBuilder.h"
#include "support/PngBytes.h"

#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rindel {
namespace {

using test::MakePicture;

// Red follows the column and green the row, wrapped at 256: column 9 gives 270 % 256 = 14. The
// tests look at sizes and frames, not at these colours.
Bitmap Stripes(int width, int height) {
    return MakePicture(width, height, [](int x, int y) {
        return Rgb{x * 30 % 256, y * 50 % 256, 90};
    });
}

// Width and height differ by default, so that a header reader which swaps them is caught.
std::vector<std::uint8_t> Encoded(PictureFormat format, int width = 7, int height = 5) {
    return EncodePicture(Stripes(width, height), format);
}

// A lossy WebP: a "VP8 " chunk first, where ours are lossless ("VP8L").
std::vector<std::uint8_t> LossyWebp(int width, int height) {
    // A single flat grey is enough, since only the header matters. The stride is three bytes a
    // pixel without padding, and 80 is the quality, which selects lossy coding.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3), 120);
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeRGB(rgb.data(), width, height, width * 3, 80, &out);
    // The library allocated the output, so it is copied into the vector before being given back
    // with WebPFree.
    std::vector<std::uint8_t> file(out, out + size);
    WebPFree(out);
    return file;
}

// Puts the same still into the animation several times. The canvas has the still's size, 9 x 6, so
// each frame covers it. The checks are EXPECT and not ASSERT because the latter returns without a
// value and cannot be used in a function that returns one.
std::vector<std::uint8_t> WebpAnimation(int frames) {
    WebPMux* mux = WebPMuxNew();
    EXPECT_EQ(WebPMuxSetCanvasSize(mux, 9, 6), WEBP_MUX_OK);
    const WebPMuxAnimParams params{0, 0};
    EXPECT_EQ(WebPMuxSetAnimationParams(mux, &params), WEBP_MUX_OK);
    const std::vector<std::uint8_t> still = EncodeWebp(Stripes(9, 6));
    for (int i = 0; i < frames; ++i) {
        WebPMuxFrameInfo info{};
        info.bitstream = {still.data(), still.size()};
        info.duration = 100;
        info.id = WEBP_CHUNK_ANMF;
        // The 1 asks the muxer to copy the frame's bytes, so it doesn't depend on the buffer that
        // the info struct points to.
        EXPECT_EQ(WebPMuxPushFrame(mux, &info, 1), WEBP_MUX_OK);
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    EXPECT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
    // The assembled data belongs to the library and is copied out before it is cleared.
    std::vector<std::uint8_t> file(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return file;
}

// Each 3 x 2 frame has six pixels of one palette index, i % 4, so a fifth frame would use index 0
// again. The picture is 8 x 4, larger than its frames, which shows whether a reader takes the size
// of the canvas or that of a frame.
std::vector<std::uint8_t> GifOfFrames(int frames) {
    std::vector<test::GifFrame> list;
    for (int i = 0; i < frames; ++i)
        list.push_back(
            {i, 0, 3, 2, std::vector<GifPixelType>(6, static_cast<GifPixelType>(i % 4))});
    return test::MakeGif(8, 4, 0, list);
}

// TIFF files of width x height grey pages, one byte a pixel, in either byte order,
// classic or BigTIFF, their directories linked in order: the fields that matter here
// written by hand, so that a test can change a link.
class TiffPages {
public:
    TiffPages(bool motorola, bool big) : m_motorola(motorola), m_big(big) {}

    // Each page is its pixels, then its directory, then a zero link; the next page fills that link
    // in. With classic 3 x 2 pages the header's link is at 4, the pixels at 8, the first directory
    // at 14 and its link at 14 + 2 + 9 x 12 = 124. The next page's pixels start at 128 and its
    // directory at 134. A copy is returned, while the object keeps the bytes for later changes.
    std::vector<std::uint8_t> Make(int pages, int width = 3, int height = 2) {
        m_bytes.clear();
        // Both bytes of the mark are equal, so it reads the same in either byte order; everything
        // after it depends on the order.
        Put(m_motorola ? 0x4D4D : 0x4949, 2);
        Put(m_big ? 43 : 42, 2);
        if (m_big) {
            // BigTIFF states the size of its offsets, 8, followed by a zero word. Its first link
            // is therefore at 8 and not at 4.
            Put(8, 2);
            Put(0, 2);
        }
        Links.clear();
        Links.push_back(m_bytes.size());
        Put(0, Word()); // the first directory, set below
        for (int page = 0; page < pages; ++page) {
            const std::uint64_t pixels = m_bytes.size();
            m_bytes.resize(m_bytes.size() + static_cast<std::size_t>(width * height), 0x80);
            // Directories must start at an even offset, so an odd number of pixel bytes gets one
            // byte of padding.
            if (m_bytes.size() % 2)
                m_bytes.push_back(0);
            // Links.back() is the header's link for the first page and the previous directory's
            // link afterwards. Patching it here chains the pages in order.
            SetAt(Links.back(), m_bytes.size(), Word());
            struct Entry {
                int tag, type;
                std::uint64_t value;
            };
            // Type 3 is a 16-bit value and type 4 a 32-bit one. The whole page is one strip: rows
            // per strip equal the height, and the strip's byte count is width x height, as a grey
            // pixel takes one byte.
            std::vector<Entry> entries = {
                {256, 3, static_cast<std::uint64_t>(width)},
                {257, 3, static_cast<std::uint64_t>(height)},
                {258, 3, 8},
                {259, 3, 1},
                {262, 3, 1},
                {273, 4, pixels},
                {277, 3, 1},
                {278, 3, static_cast<std::uint64_t>(height)},
                {279, 4, static_cast<std::uint64_t>(width * height)},
            };
            if (Orientation != 0) // in the tags' order, after PhotometricInterpretation
                entries.insert(entries.begin() + 5, {274, 3, Orientation});
            Put(entries.size(), m_big ? 8 : 2);
            for (const auto& entry : entries) {
                Put(static_cast<std::uint64_t>(entry.tag), 2);
                Put(static_cast<std::uint64_t>(entry.type), 2);
                Put(1, m_big ? 8 : 4);
                // Left-justified in the value field, as the type's size says.
                const std::size_t field = m_big ? 8 : 4;
                const std::size_t size = entry.type == 3 ? 2 : 4;
                // In a big-endian classic file the width 4 becomes 00 04 00 00. Written as one
                // four-byte number it would be 00 00 00 04, and a reader taking the first two
                // bytes would see 0.
                Put(entry.value, size);
                Put(0, field - size);
            }
            // Remembers where this link lies. Its zero ends the chain unless another page, or a
            // test, writes an offset there. Links thus has one entry more than there are pages,
            // and Links[n] leads to page n counted from 0.
            Links.push_back(m_bytes.size());
            Put(0, Word());
        }
        return m_bytes;
    }
    // Where each directory's link (and, first, the header's) is.
    std::vector<std::uint64_t> Links;
    unsigned Orientation = 0; // none: no Orientation tag
    // Overwrites bytes that already exist and never grows the file, so the position plus the size
    // must lie within it. The order follows the file's: 42 in two bytes is 00 2A big-endian, with
    // shifts of 8 then 0, and 2A 00 little-endian.
    void SetAt(std::uint64_t at, std::uint64_t value, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t shift = 8 * (m_motorola ? size - 1 - i : i);
            m_bytes[at + i] = static_cast<std::uint8_t>(value >> shift);
        }
    }
    std::size_t Word() const { return m_big ? 8 : 4; }
    // Gives the file itself and not a copy, so it shows changes made with SetAt after Make.
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }

private:
    // Makes room first, because SetAt can only write inside the file.
    void Put(std::uint64_t value, std::size_t size) {
        m_bytes.resize(m_bytes.size() + size);
        SetAt(m_bytes.size() - size, value, size);
    }

    bool m_motorola;
    bool m_big;
    std::vector<std::uint8_t> m_bytes;
};

// Bytes is a function, so a file is built when a test asks for it and not while the table is set
// up at program start. The checks inside the builders thus run within a test.
struct HeadCase {
    const char* Name;
    const char* File;
    std::function<std::vector<std::uint8_t>()> Bytes;
    PictureFormat Format;
    int Width, Height, Frames;
};

// Two tests go through this table, and one of them tries every cut and every changed byte of each
// file. Keep new files small, as the work grows with the square of their size.
const HeadCase kHeads[] = {
    {"BMP", "a.bmp", [] { return Encoded(PictureFormat::Bmp, 7, 5); }, PictureFormat::Bmp, 7, 5, 1},
    {"BMP named PNG", "a.png", [] { return Encoded(PictureFormat::Bmp, 4, 9); }, PictureFormat::Bmp,
     4, 9, 1},
    {"PNG", "a.png", [] { return Encoded(PictureFormat::Png, 11, 3); }, PictureFormat::Png, 11, 3,
     1},
    {"animated PNG", "a.png",
     [] {
         const Rgb colours[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
         return test::MakeAnimatedPng(5, 4, colours);
     },
     PictureFormat::Png, 5, 4, 3},
    {"GIF", "a.gif", [] { return Encoded(PictureFormat::Gif, 6, 2); }, PictureFormat::Gif, 6, 2, 1},
    {"GIF of 3 frames", "a.gif", [] { return GifOfFrames(3); }, PictureFormat::Gif, 8, 4, 3},
    {"GIF without its trailer", "a.gif",
     [] {
         std::vector<std::uint8_t> gif = GifOfFrames(2);
         // The last byte is the trailer. The frames before it are complete, so both still count.
         gif.pop_back();
         return gif;
     },
     PictureFormat::Gif, 8, 4, 2},
    {"WebP lossless", "a.webp", [] { return Encoded(PictureFormat::Webp, 13, 7); },
     PictureFormat::Webp, 13, 7, 1},
    {"WebP lossy", "a.webp", [] { return LossyWebp(10, 6); }, PictureFormat::Webp, 10, 6, 1},
    {"WebP animation", "a.webp", [] { return WebpAnimation(4); }, PictureFormat::Webp, 9, 6, 4},
    {"TIFF", "a.tif", [] { return Encoded(PictureFormat::Tiff, 5, 8); }, PictureFormat::Tiff, 5, 8,
     1},
    {"TIFF of 3 pages", "a.tif", [] { return TiffPages(false, false).Make(3); },
     PictureFormat::Tiff, 3, 2, 3},
    {"TIFF big-endian of 2 pages", "a.tif", [] { return TiffPages(true, false).Make(2, 4, 1); },
     PictureFormat::Tiff, 4, 1, 2},
    {"BigTIFF of 2 pages", "a.tif", [] { return TiffPages(false, true).Make(2); },
     PictureFormat::Tiff, 3, 2, 2},
    {"GIF with bytes of no record after its frame", "a.gif",
     [] {
         std::vector<std::uint8_t> gif = GifOfFrames(1);
         // The stray bytes go in just before the trailer, after a complete frame. They end the
         // count instead of failing the file.
         gif.insert(gif.end() - 1, {0x99, 0x01});
         return gif;
     },
     PictureFormat::Gif, 8, 4, 1},
    {"GIF cut inside its third frame", "a.gif",
     [] {
         std::vector<std::uint8_t> gif = GifOfFrames(3);
         // Takes away the trailer and the last two bytes before it. The third frame has begun and
         // still counts, whereas the same cut in a GIF of one frame is refused in the test of bad
         // headers.
         gif.resize(gif.size() - 3);
         return gif;
     },
     PictureFormat::Gif, 8, 4, 3},
    {"GIF cut inside its third frame's control block", "a.gif",
     [] {
         const std::vector<std::uint8_t> two = GifOfFrames(2);
         std::vector<std::uint8_t> gif = GifOfFrames(3);
         // Two frames without their trailer, plus five bytes, end inside the block that precedes
         // the third frame's image. That frame has not begun, so the count stays at 2. This relies
         // on both files starting with the same bytes.
         gif.resize(two.size() - 1 + 5);
         return gif;
     },
     PictureFormat::Gif, 8, 4, 2},
    {"TIFF turned a quarter", "a.tif",
     [] {
         TiffPages tiff(false, false);
         // Must be set before Make, which writes the tag. Orientation 6 swaps the sides: 5 x 2 as
         // stored becomes 2 x 5, and the header reader has to report the turned size.
         tiff.Orientation = 6;
         return tiff.Make(1, 5, 2);
     },
     PictureFormat::Tiff, 2, 5, 1},
    {"JPEG", "a.jpg", [] { return test::FlatGreyJpeg(16, 8, 200, 90); }, PictureFormat::Jpeg, 16, 8,
     1},
    {"JPEG turned a quarter by its Exif block", "a.jpg",
     [] {
         std::vector<std::uint8_t> jpeg = test::FlatGreyJpeg(16, 8, 200, 90);
         // APP1: "Exif", then a TIFF structure of one entry, Orientation 6.
         const std::vector<std::uint8_t> app1 = {
             0xFF, 0xE1, 0,    34,   'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
             1,    0,    0x12, 0x01, 3,   0,   1,   0,   0, 0, 6,   0,   0,  0, 0, 0, 0, 0};
         // Goes right after the two-byte start marker, ahead of the other segments. The 16 x 8
         // picture is then reported as 8 x 16.
         jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
         return jpeg;
     },
     PictureFormat::Jpeg, 8, 16, 1},
};

// The headers of a file of these bytes under this name; held in memory, so that the
// many files of a test cost no disk.
PictureHead HeadOf(const char* name, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::memfd_create("head", MFD_CLOEXEC);
    // A short write counts as a failure too. It throws a standard exception instead of Error, so
    // that a broken setup isn't taken for a refusal of the picture.
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("memfd");
    struct stat info {};
    ::fstat(fd, &info);
    const ReadOnlyFile file(fd, info);
    return ReadPictureHead(file, name);
}

// What the headers say is what the decoder finds.
TEST(PictureHead, SizesAndFramesAreTheDecodersOwn) {
    // The head is compared with the table and then with the decoder, so an error shared by both
    // readers still shows against the written numbers.
    for (const HeadCase& c : kHeads) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::uint8_t> bytes = c.Bytes();
        const PictureHead head = HeadOf(c.File, bytes);
        EXPECT_EQ(head.Format, c.Format);
        EXPECT_EQ(head.Width, c.Width);
        EXPECT_EQ(head.Height, c.Height);
        EXPECT_EQ(head.Frames, c.Frames);
        const DecodedPicture decoded = DecodePicture(bytes);
        EXPECT_EQ(decoded.frames, head.Frames);
        EXPECT_EQ(decoded.picture.Width(), head.Width);
        EXPECT_EQ(decoded.picture.Height(), head.Height);
    }
}

TEST(PictureHead, BadHeadersAreRefusedAsTheReadersRefuseThem) {
    // Takes the bytes by value, so the caller's file stays as it was. Offset 12 is used for two
    // formats: in a PNG it is the first chunk's type, after 8 signature bytes and 4 of length, and
    // in a WebP the first chunk's name, after the 12-byte RIFF header.
    const auto changed = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    const struct {
        const char* Name;
        const char* File;
        std::vector<std::uint8_t> Bytes;
        std::string Message;
    } cases[] = {
        {"a PNG whose first chunk is not IHDR", "a.png",
         changed(Encoded(PictureFormat::Png), 12, 'X'), Msg::BadPicture("PNG")},
        {"a PNG of no width", "a.png",
         [&] {
             std::vector<std::uint8_t> png = Encoded(PictureFormat::Png);
             // Bytes 16 to 19 hold the PNG's width, so this sets it to 0.
             std::fill_n(png.begin() + 16, 4, 0);
             return png;
         }(),
         Msg::BadPicture("PNG")},
        {"a PNG too large", "a.png",
         [&] {
             std::vector<std::uint8_t> png = Encoded(PictureFormat::Png);
             // Fills width and height alike, four bytes each, giving 0x7F7F7F7F for both. The
             // message must name these sizes, so they have to be read before they are refused.
             std::fill_n(png.begin() + 16, 8, 0x7F);
             return png;
         }(),
         Msg::PictureTooLarge("PNG", 0x7F7F7F7F, 0x7F7F7F7F)},
        {"a GIF of no frame",
         "a.gif",
         {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B},
         Msg::BadPicture("GIF")},
        {"a GIF record of no kind",
         "a.gif",
         {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x99},
         Msg::BadPicture("GIF")},
        {"a GIF cut inside its frame", "a.gif",
         [] {
             std::vector<std::uint8_t> gif = GifOfFrames(1);
             gif.resize(gif.size() - 3);
             return gif;
         }(),
         Msg::BadPicture("GIF")},
        {"a WebP of another chunk", "a.webp", changed(Encoded(PictureFormat::Webp), 12, 'X'),
         Msg::BadPicture("WebP")},
        {"a TIFF whose first directory is past its end", "a.tif",
         [] {
             TiffPages tiff(false, false);
             tiff.Make(1);
             // Links[0] is the header's own link. It now points to 1,048,576, far beyond this file
             // of 128 bytes.
             tiff.SetAt(tiff.Links[0], 1u << 20, 4);
             return tiff.Bytes();
         }(),
         Msg::BadPicture("TIFF")},
        {"a BMP cut in its header", "a.bmp", {'B', 'M', 1, 2, 3}, Msg::StreamRead()},
        {"no signature under a PNG's name", "a.png", std::vector<std::uint8_t>(40, 'x'),
         Msg::UnknownPictureContent()},
        {"an empty PNG", "a.png", {}, Msg::EmptyPicture()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(test::RefusalOf([&] { HeadOf(c.File, c.Bytes); }), c.Message);
    }
}

// The one format for which an empty file is no error. It counts as one frame of no size, where an
// empty file under a PNG name is refused.
TEST(PictureHead, AZeroLengthBmpIsTheEmptyPicture) {
    const PictureHead head = HeadOf("a.bmp", {});
    EXPECT_EQ(head.Format, PictureFormat::Bmp);
    EXPECT_EQ(head.Width, 0);
    EXPECT_EQ(head.Frames, 1);
}

// A chain of directories that leads back into itself ends at the first directory seen
// again, as libtiff ends it.
TEST(PictureHead, ATiffChainThatLoopsEnds) {
    for (const int back : {1, 2}) {
        SCOPED_TRACE(back);
        TiffPages tiff(false, false);
        tiff.Make(3);
        // Reads a link back as a little-endian number, matching the byte order these files are
        // built with. For the first two pages it gives 14 and 134.
        const auto first = [&](std::size_t page) {
            std::vector<std::uint8_t>& bytes = tiff.Bytes();
            const std::uint64_t at = tiff.Links[page];
            return std::uint64_t{bytes[at]} | std::uint64_t{bytes[at + 1]} << 8 |
                   std::uint64_t{bytes[at + 2]} << 16 | std::uint64_t{bytes[at + 3]} << 24;
        };
        // The last directory's link goes back to the first or the second.
        tiff.SetAt(tiff.Links[3], first(back - 1), 4);
        // Three directories are visited before one repeats, whichever the last one leads back to.
        // A reader that followed links without remembering them would not return.
        const PictureHead head = HeadOf("a.tif", tiff.Bytes());
        EXPECT_EQ(head.Frames, 3);
        EXPECT_EQ(DecodePicture(tiff.Bytes()).frames, 3);
    }
}

// Every cut and every byte changed of each file: an answer or the one error type,
// never a crash, and a frame count that stays a count.
TEST(PictureHead, CutAndChangedFilesNeverCrash) {
    for (const HeadCase& c : kHeads) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::uint8_t> bytes = c.Bytes();
        // An Error is an accepted answer and is dropped; any other exception leaves the function
        // and fails the test. When a head is returned it must still make sense, with at least one
        // frame and no negative width.
        const auto tryHead = [&](const std::vector<std::uint8_t>& file) {
            try {
                const PictureHead head = HeadOf(c.File, file);
                EXPECT_GE(head.Frames, 1);
                EXPECT_GE(head.Width, 0);
            } catch (const Error&) {
            }
        };
        for (std::size_t cut = 0; cut < bytes.size(); ++cut)
            tryHead(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cut));
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            std::vector<std::uint8_t> changed = bytes;
            // Flips all eight bits, so the byte is certain to change. The bytes are copied afresh
            // each time, which keeps the damage to one place per file.
            changed[at] ^= 0xFF;
            tryHead(changed);
        }
    }
}

} // namespace
} // namespace rindel
