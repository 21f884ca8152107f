#include "formats/PictureHead.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/ReadOnlyFile.h"
#include "formats/BmpLayout.h"
#include "formats/ExifOrientation.h"
#include "formats/FileBlocks.h"
#include "formats/FormatTable.h"
#include "formats/Orientation.h"
#include "formats/PictureSize.h"
#include "formats/PngFrames.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace rindel {

namespace {

std::uint32_t Le16(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
}
std::uint32_t Le24(const std::uint8_t* p) {
    return Le16(p) | std::uint32_t{p[2]} << 16;
}
std::uint32_t Le32(const std::uint8_t* p) {
    return Le24(p) | std::uint32_t{p[3]} << 24;
}
std::uint32_t Be16(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 8 | p[1];
}
std::uint32_t Be32(const std::uint8_t* p) {
    return Be16(p) << 16 | Be16(p + 2);
}

bool IsTag(const std::uint8_t* p, const char (&tag)[5]) {
    return std::memcmp(p, tag, 4) == 0;
}

PictureHead Sized(PictureFormat format, std::string_view name, long long width, long long height,
                  int frames = 1) {
    CheckPictureSize(name, width, height, kMaxPixelImageBytes);
    return {format, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), frames};
}

int ClampedFrames(std::uint64_t frames) {
    return static_cast<int>(std::min<std::uint64_t>(frames, std::numeric_limits<int>::max()));
}

} // namespace

PictureHead ReadBmpHead(const ReadOnlyFile& file) {
    // A zero-length .bmp is the empty picture it has always been.
    if (file.Size() == 0)
        return {PictureFormat::Bmp, 0, 0, 1};
    const BmpLayout layout = ReadBmpLayout(file);
    return {PictureFormat::Bmp, layout.Width, layout.Height, 1};
}

PictureHead ReadPngHead(const ReadOnlyFile& file) {
    constexpr std::string_view kPng = "PNG";
    FileBlocks blocks(file);
    // The signature, then IHDR: its length 13, its type, width and height.
    const std::uint8_t* head = blocks.At(0, 8 + 16);
    if (head == nullptr || Be32(head + 8) != 13 || !IsTag(head + 12, "IHDR"))
        throw Error(Msg::BadPicture(kPng));
    return Sized(PictureFormat::Png, kPng, Be32(head + 16), Be32(head + 20), PngFrameCount(file));
}

// The screen's size, and the frames: image descriptors counted between the records,
// whose data sub-blocks are passed over by their lengths. Up to the first frame every
// record must be whole, as the decoder reads it; after it the frames are counted as far
// as records are whole, and the count stops at the first that is not (bytes of no
// record, the file's end without a trailer, a frame cut short, which still counts).
PictureHead ReadGifHead(const ReadOnlyFile& file) {
    constexpr std::string_view kGif = "GIF";
    FileBlocks blocks(file);
    const std::uint8_t* screen = blocks.At(0, 13);
    if (screen == nullptr)
        throw Error(Msg::BadPicture(kGif));
    long long width = Le16(screen + 6);
    long long height = Le16(screen + 8);
    const std::uint8_t packed = screen[10];
    std::uint64_t at = 13 + ((packed & 0x80) ? 3u << ((packed & 7) + 1) : 0);

    // False when the file ends inside them.
    const auto skipSubBlocks = [&] {
        for (;;) {
            const std::uint8_t* length = blocks.At(at, 1);
            if (length == nullptr)
                return false;
            at += 1 + std::uint64_t{*length};
            if (*length == 0)
                return true;
        }
    };
    std::uint64_t frames = 0;
    for (bool whole = true, done = false; whole && !done;) {
        const std::uint8_t* record = blocks.At(at, 1);
        whole = record != nullptr;
        if (!whole)
            break;
        switch (*record) {
        case 0x3B: // trailer
            done = true;
            break;
        case 0x21: // extension: its label, then its data
            at += 2;
            whole = skipSubBlocks();
            break;
        case 0x2C: { // image descriptor
            const std::uint8_t* image = blocks.At(at + 1, 9);
            whole = image != nullptr;
            if (!whole)
                break;
            // A screen of no size is taken as just large enough for the first frame.
            if (frames == 0) {
                if (width == 0)
                    width = Le16(image) + Le16(image + 4);
                if (height == 0)
                    height = Le16(image + 2) + Le16(image + 6);
            }
            // The descriptor is whole with its colour table and the LZW code size, one
            // giflib takes (below 12).
            const std::uint8_t flags = image[8];
            at += 10 + ((flags & 0x80) ? 3u << ((flags & 7) + 1) : 0);
            const std::uint8_t* codeSize = blocks.At(at, 1);
            whole = codeSize != nullptr && *codeSize < 12;
            if (!whole)
                break;
            ++at;
            whole = skipSubBlocks();
            // A later frame counts once its descriptor is whole, its data cut or not:
            // what the file holds of it would be lost by writing the first frame alone.
            if (whole || frames > 0)
                ++frames;
            break;
        }
        default:
            whole = false;
            break;
        }
        if (!whole && frames == 0)
            throw Error(Msg::BadPicture(kGif));
    }
    if (frames == 0)
        throw Error(Msg::BadPicture(kGif));
    return Sized(PictureFormat::Gif, kGif, width, height, ClampedFrames(frames));
}

// The first chunk tells a still picture's size (VP8, VP8L) or the canvas (VP8X); an
// animation's frames are its ANMF chunks, found by the chunks' lengths.
PictureHead ReadWebpHead(const ReadOnlyFile& file) {
    constexpr std::string_view kWebp = "WebP";
    FileBlocks blocks(file);
    const std::uint8_t* riff = blocks.At(0, 12 + 8);
    if (riff == nullptr)
        throw Error(Msg::BadPicture(kWebp));
    const std::uint32_t riffSize = Le32(riff + 4);
    std::array<char, 4> first{};
    std::memcpy(first.data(), riff + 12, 4);
    const auto isFirst = [&](const char(&tag)[5]) {
        return std::memcmp(first.data(), tag, 4) == 0;
    };
    if (isFirst("VP8 ")) {
        // The frame tag, then the start code and the 14-bit sides.
        const std::uint8_t* data = blocks.At(20, 10);
        if (data == nullptr || data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A)
            throw Error(Msg::BadPicture(kWebp));
        return Sized(PictureFormat::Webp, kWebp, Le16(data + 6) & 0x3FFF, Le16(data + 8) & 0x3FFF);
    }
    if (isFirst("VP8L")) {
        const std::uint8_t* data = blocks.At(20, 5);
        if (data == nullptr || data[0] != 0x2F)
            throw Error(Msg::BadPicture(kWebp));
        const std::uint32_t bits = Le32(data + 1);
        return Sized(PictureFormat::Webp, kWebp, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    const std::uint8_t* data = blocks.At(20, 10);
    if (!isFirst("VP8X") || data == nullptr)
        throw Error(Msg::BadPicture(kWebp));
    const long long width = Le24(data + 4) + 1;
    const long long height = Le24(data + 7) + 1;
    std::uint64_t frames = 0;
    if (data[0] & 0x02) { // the animation flag
        // The chunks end with the file or with the RIFF's own size, whichever is first.
        const std::uint64_t end =
            std::min<std::uint64_t>(blocks.Size(), 8 + std::uint64_t{riffSize});
        for (std::uint64_t at = 12; at + 8 <= end;) {
            const std::uint8_t* next = blocks.At(at, 8);
            if (next == nullptr)
                break;
            frames += IsTag(next, "ANMF") ? 1 : 0;
            const std::uint64_t size = Le32(next + 4);
            at += 8 + size + (size & 1);
        }
    }
    return Sized(PictureFormat::Webp, kWebp, width, height,
                 ClampedFrames(std::max<std::uint64_t>(frames, 1)));
}

// The pages a hostile chain of directories may claim are bounded: past this many the
// file is refused as many-framed all the same.
constexpr std::uint64_t kMaxTiffPages = 65536;

// The first directory's width and length, and the directories in the chain of their
// links, as libtiff counts them: one whose entry count or link cannot be read ends the
// chain uncounted, as does a link back to a directory already seen.
PictureHead ReadTiffHead(const ReadOnlyFile& file) {
    constexpr std::string_view kTiff = "TIFF";
    FileBlocks blocks(file);
    const std::uint8_t* head = blocks.At(0, 16);
    if (head == nullptr)
        throw Error(Msg::BadPicture(kTiff));
    const bool big = head[0] == 'M' ? head[3] == 43 : head[2] == 43;
    const bool motorola = head[0] == 'M';
    const auto u16 = [&](const std::uint8_t* p) { return motorola ? Be16(p) : Le16(p); };
    const auto u32 = [&](const std::uint8_t* p) { return motorola ? Be32(p) : Le32(p); };
    const auto u64 = [&](const std::uint8_t* p) {
        return motorola ? std::uint64_t{u32(p)} << 32 | u32(p + 4)
                        : std::uint64_t{u32(p + 4)} << 32 | u32(p);
    };
    const std::size_t countBytes = big ? 8 : 2;
    const std::size_t entryBytes = big ? 20 : 12;
    const std::size_t linkBytes = big ? 8 : 4;
    if (big && (u16(head + 4) != 8 || u16(head + 6) != 0))
        throw Error(Msg::BadPicture(kTiff));
    std::uint64_t directory = big ? u64(head + 8) : u32(head + 4);

    long long width = -1, height = -1;
    int orientation = kUpright;
    std::uint64_t pages = 0;
    std::unordered_set<std::uint64_t> seen;
    while (directory != 0 && pages < kMaxTiffPages && seen.insert(directory).second) {
        const std::uint8_t* count = blocks.At(directory, countBytes);
        if (count == nullptr)
            break;
        const std::uint64_t entries = big ? u64(count) : u16(count);
        if (entries > (blocks.Size() - directory) / entryBytes)
            break;
        const std::uint64_t first = directory + countBytes;
        if (pages == 0) {
            for (std::uint64_t e = 0; e < entries; ++e) {
                const std::uint8_t* entry = blocks.At(first + e * entryBytes, entryBytes);
                if (entry == nullptr)
                    break;
                const std::uint32_t tag = u16(entry);
                const std::uint32_t type = u16(entry + 2);
                const std::uint8_t* value = entry + (big ? 12 : 8);
                if (tag == 274 && type == 3) // Orientation
                    orientation = OrientationOf(u16(value));
                if (tag != 256 && tag != 257) // ImageWidth, ImageLength
                    continue;
                long long side = -1;
                if (type == 3) // SHORT
                    side = u16(value);
                else if (type == 4) // LONG
                    side = u32(value);
                else if (type == 16 && big) // LONG8
                    side = static_cast<long long>(std::min<std::uint64_t>(u64(value), 1ull << 62));
                (tag == 256 ? width : height) = side;
            }
        }
        const std::uint8_t* link = blocks.At(first + entries * entryBytes, linkBytes);
        if (link == nullptr)
            break;
        ++pages;
        directory = big ? u64(link) : u32(link);
    }
    if (pages == 0 || width < 0 || height < 0)
        throw Error(Msg::BadPicture(kTiff));
    if (SwapsSides(orientation))
        std::swap(width, height);
    return Sized(PictureFormat::Tiff, kTiff, width, height, ClampedFrames(pages));
}

// The first start-of-frame marker's sides, upright as the first Exif block's orientation
// shows them; segments are passed over by their lengths up to the first scan.
PictureHead ReadJpegHead(const ReadOnlyFile& file) {
    FileBlocks blocks(file);
    PictureHead jpeg{PictureFormat::Jpeg, 0, 0, 1};
    std::optional<int> orientation;
    for (std::uint64_t at = 2;;) {
        const std::uint8_t* marker = blocks.At(at, 4);
        if (marker == nullptr || marker[0] != 0xFF)
            break;
        const std::uint8_t code = marker[1];
        if (code == 0xFF) { // a fill byte
            ++at;
            continue;
        }
        if (code == 0xD9 || code == 0xDA) // the end, or the first scan
            break;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) { // markers without a length
            at += 2;
            continue;
        }
        const std::uint32_t length = Be16(marker + 2);
        if (code == 0xE1 && !orientation && length >= 2 + 6) { // APP1
            std::vector<std::uint8_t> body(length - 2);
            body.resize(file.ReadAt(at + 4, body));
            if (body.size() >= 6 && std::memcmp(body.data(), "Exif\0\0", 6) == 0)
                orientation = ExifOrientation(body);
        }
        const bool frame =
            code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame) {
            if (const std::uint8_t* sof = blocks.At(at + 4, 5)) {
                jpeg.Height = static_cast<std::int32_t>(Be16(sof + 1));
                jpeg.Width = static_cast<std::int32_t>(Be16(sof + 3));
            }
            break;
        }
        at += 2 + length;
    }
    if (orientation && SwapsSides(*orientation))
        std::swap(jpeg.Width, jpeg.Height);
    return jpeg;
}

PictureHead ReadPictureHead(const ReadOnlyFile& file, std::string_view path) {
    std::array<std::uint8_t, 16> head{};
    const std::size_t got = file.ReadAt(0, head);
    if (const FormatDescriptor* row = Describe(ContentFormat(std::span(head).first(got), path)))
        return row->Head(file);
    throw Error(Msg::UnknownPictureContent());
}

} // namespace rindel
