// GIF through giflib, read from memory by its input callback and written through its
// output callback. giflib reports by return codes only, so nothing is printed.
#include "formats/Formats.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "formats/PictureSize.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace rindel {

namespace {

constexpr std::string_view kFormat = "GIF";
constexpr int kMaxSide = 65535; // the logical screen's fields are 16-bit
// Alpha below this becomes the transparent index, the rest is written opaque.
constexpr std::uint8_t kOpaqueFrom = 128;

// Lack of memory is raised as std::bad_alloc, so that callers can tell it from a malformed file.
[[noreturn]] void Refuse(int code) {
    if (code == D_GIF_ERR_NOT_ENOUGH_MEM)
        throw std::bad_alloc();
    // Null for a code giflib does not know.
    const char* text = GifErrorString(code);
    throw Error(Msg::BadPicture(kFormat, text ? text : ""));
}

// A view of the caller's bytes, not a copy, with the read position; at stays within 0 and the
// file's size.
struct MemoryInput {
    std::span<const std::uint8_t> file;
    std::size_t at = 0;
};

// Gives what is left when giflib asks for more, and giflib takes the short count as a failed read.
// With 10 bytes and at 8, a request for 5 yields 2, and the next one 0. Since at never passes the
// size, the subtraction cannot wrap.
int ReadInput(GifFileType* gif, GifByteType* out, int length) {
    auto& input = *static_cast<MemoryInput*>(gif->UserData);
    const std::size_t count =
        std::min(static_cast<std::size_t>(std::max(length, 0)), input.file.size() - input.at);
    std::memcpy(out, input.file.data() + input.at, count);
    input.at += count;
    return static_cast<int>(count);
}

// Lets unique_ptr close the reader on every way out, exceptions included. A destructor has no one
// to tell, so the close's own error is dropped.
struct ReaderCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using Reader = std::unique_ptr<GifFileType, ReaderCloser>;

void Check(GifFileType* gif, int result) {
    if (result == GIF_ERROR)
        Refuse(gif->Error);
}

// Stored row i of an interlaced frame is its y: every 8th from 0, every 8th from 4,
// every 4th from 2, then every 2nd from 1.
std::vector<int> RowOrderOf(const GifImageDesc& frame) {
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(frame.Height));
    if (!frame.Interlace) {
        for (int y = 0; y < frame.Height; ++y)
            rows.push_back(y);
        return rows;
    }
    // A frame 10 rows high gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9: each row once, so the result has
    // Height entries in both branches.
    constexpr std::array<std::array<int, 2>, 4> kPasses{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
    for (const auto& [start, step] : kPasses)
        for (int y = start; y < frame.Height; y += step)
            rows.push_back(y);
    return rows;
}

void Paint(std::uint8_t* bgr, const GifColorType& colour) {
    bgr[0] = colour.Blue;
    bgr[1] = colour.Green;
    bgr[2] = colour.Red;
}

// An LZW code of n bits stands for at most 2^n pixels and codes have at most 12 bits,
// so whatever the bytes after the frame's descriptor hold, they give at most 4096
// pixels per 12 bits: a frame they cannot fill is refused before the screen is made.
bool CouldHoldPixels(const GifImageDesc& frame, std::size_t bytesLeft) {
    constexpr double kPixelsPerByte = 4096.0 * 8 / 12;
    return double(frame.Width) * double(frame.Height) <= double(bytesLeft) * kPixelsPerByte;
}

// The first frame over the logical screen: its background is transparent when the
// frame has a transparent index, else the screen's background colour. bytesLeft is
// what the file holds after the frame's descriptor.
Bitmap DecodeFirstFrame(GifFileType* gif, int transparent, std::size_t bytesLeft,
                        std::size_t maxImageBytes) {
    const GifImageDesc& frame = gif->Image;
    if (frame.Width <= 0 || frame.Height <= 0)
        throw Error(Msg::BadPicture(kFormat));
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map)
        Refuse(D_GIF_ERR_NO_COLOR_MAP);
    // A screen of no size is taken as just large enough for the frame.
    const long long width = gif->SWidth > 0 ? gif->SWidth : frame.Left + frame.Width;
    const long long height = gif->SHeight > 0 ? gif->SHeight : frame.Top + frame.Height;
    CheckPictureSize(kFormat, width, height, maxImageBytes);
    if (!CouldHoldPixels(frame, bytesLeft))
        throw Error(Msg::PictureDataTooShort(kFormat, frame.Width, frame.Height));
    Bitmap picture =
        Bitmap::CreateBlack(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                            RowOrder::TopDown, HeaderForm::Info, BmpSource{}, maxImageBytes);
    if (transparent != NO_TRANSPARENT_COLOR) {
        picture.AddAlpha(0);
    } else if (gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
        const GifColorType& background = gif->SColorMap->Colors[gif->SBackGroundColor];
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                Paint(picture.PixelRow(y) + 3 * x, background);
    }

    // Out-of-map indices are painted black, as a map of exactly that size would show.
    constexpr GifColorType kBlack{0, 0, 0};
    const int left = std::min<int>(frame.Left, picture.Width());
    const int right = std::min<int>(frame.Left + frame.Width, picture.Width());
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    for (const int row : RowOrderOf(frame)) {
        Check(gif, DGifGetLine(gif, line.data(), frame.Width));
        const int y = frame.Top + row;
        if (y >= picture.Height())
            continue;
        std::uint8_t* bgr = picture.PixelRow(y);
        std::uint8_t* alpha = picture.HasAlpha() ? picture.AlphaRow(y) : nullptr;
        for (int x = left; x < right; ++x) {
            const int index = line[static_cast<std::size_t>(x - frame.Left)];
            Paint(bgr + 3 * x, index < map->ColorCount ? map->Colors[index] : kBlack);
            if (alpha)
                alpha[x] = index == transparent ? 0 : 255;
        }
    }
    return picture;
}

// Whether giflib's call went through; running out of memory is no fault of the file.
bool Succeeded(GifFileType* gif, int result) {
    if (result != GIF_ERROR)
        return true;
    if (gif->Error == D_GIF_ERR_NOT_ENOUGH_MEM)
        throw std::bad_alloc();
    return false;
}

// An extension's blocks, passed over; the control block before the first frame gives its
// transparent index.
bool ReadExtension(GifFileType* gif, bool beforeFirstFrame, int& transparent) {
    int code = 0;
    GifByteType* block = nullptr;
    if (!Succeeded(gif, DGifGetExtension(gif, &code, &block)))
        return false;
    GraphicsControlBlock control;
    if (beforeFirstFrame && code == GRAPHICS_EXT_FUNC_CODE && block &&
        DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
        transparent = control.TransparentColor;
    while (block)
        if (!Succeeded(gif, DGifGetExtensionNext(gif, &block)))
            return false;
    return true;
}

// How much of a later frame the file holds; such frames are only counted, their code
// blocks passed over undecoded.
enum class LaterFrame { None, Cut, Whole };

LaterFrame SkipFrame(GifFileType* gif) {
    if (!Succeeded(gif, DGifGetImageDesc(gif)))
        return LaterFrame::None;
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (!Succeeded(gif, DGifGetCode(gif, &codeSize, &block)))
        return LaterFrame::Cut;
    while (block)
        if (!Succeeded(gif, DGifGetCodeNext(gif, &block)))
            return LaterFrame::Cut;
    return LaterFrame::Whole;
}

} // namespace

// Only the first frame is read, so what follows it need not be whole: many writers leave
// out the trailer, others leave bytes of their own after a frame, and a cut file may
// end inside a later frame. Once the first frame is read, the frames are counted as far
// as records can be read whole, and reading stops at the first that cannot; a frame
// whose descriptor is whole counts even when its data is cut, as writing the first
// frame alone over the file would lose what there is of it.
DecodedPicture DecodeGif(std::span<const std::uint8_t> file, std::size_t maxImageBytes) {
    MemoryInput input{file};
    int error = 0;
    Reader gif(DGifOpen(&input, ReadInput, &error));
    if (!gif)
        Refuse(error);

    DecodedPicture decoded{Bitmap{}, PictureFormat::Gif, 0};
    int transparent = NO_TRANSPARENT_COLOR;
    for (bool done = false; !done;) {
        const bool first = decoded.frames == 0;
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        bool whole = Succeeded(gif.get(), DGifGetRecordType(gif.get(), &type));
        if (whole) {
            switch (type) {
            case EXTENSION_RECORD_TYPE:
                whole = ReadExtension(gif.get(), first, transparent);
                break;
            case IMAGE_DESC_RECORD_TYPE:
                if (first) {
                    Check(gif.get(), DGifGetImageDesc(gif.get()));
                    decoded.picture = DecodeFirstFrame(gif.get(), transparent,
                                                       file.size() - input.at, maxImageBytes);
                    const ColorMapObject* map =
                        gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
                    decoded.bitsPerPixel = map ? map->BitsPerPixel : 8;
                    ++decoded.frames;
                } else {
                    const LaterFrame later = SkipFrame(gif.get());
                    whole = later == LaterFrame::Whole;
                    if (later != LaterFrame::None)
                        ++decoded.frames;
                }
                break;
            case TERMINATE_RECORD_TYPE:
                done = true;
                break;
            default:
                gif->Error = D_GIF_ERR_WRONG_RECORD;
                whole = false;
                break;
            }
        }
        if (!whole) {
            if (first)
                Refuse(gif->Error);
            done = true;
        }
    }
    if (decoded.frames == 0)
        throw Error(Msg::BadPicture(kFormat));
    return decoded;
}

std::vector<Rgb> GifPalette(std::span<const std::uint8_t> file) {
    MemoryInput input{file};
    int error = 0;
    Reader gif(DGifOpen(&input, ReadInput, &error));
    if (!gif)
        Refuse(error);
    const ColorMapObject* map = gif->SColorMap;
    // The records up to the first frame's descriptor: its control block names the
    // transparent entry, and without a global table the frame brings its own.
    int transparent = NO_TRANSPARENT_COLOR;
    bool frameUsesMap = true;
    for (bool described = false; !described;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        Check(gif.get(), DGifGetRecordType(gif.get(), &type));
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            Check(gif.get(), DGifGetExtension(gif.get(), &code, &block));
            GraphicsControlBlock control{};
            if (code == GRAPHICS_EXT_FUNC_CODE && block &&
                DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
            while (block)
                Check(gif.get(), DGifGetExtensionNext(gif.get(), &block));
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            Check(gif.get(), DGifGetImageDesc(gif.get()));
            if (!map)
                map = gif->Image.ColorMap;
            else
                frameUsesMap = gif->Image.ColorMap == nullptr;
            if (!map)
                Refuse(D_GIF_ERR_NO_COLOR_MAP);
            described = true;
        } else if (type == TERMINATE_RECORD_TYPE && map) {
            break; // a table and no frame: nothing is transparent
        } else {
            throw Error(Msg::BadPicture(kFormat));
        }
    }
    // A table's size is a power of two: writers pad it, most often with black or with
    // repeats of its colours. Those trailing repeats are no colours of the picture,
    // nor is the entry its first frame shows as transparent.
    int count = map->ColorCount;
    const auto same = [&](int a, int b) {
        return map->Colors[a].Red == map->Colors[b].Red &&
               map->Colors[a].Green == map->Colors[b].Green &&
               map->Colors[a].Blue == map->Colors[b].Blue;
    };
    const auto repeatsEarlier = [&](int i) {
        for (int j = 0; j < i; ++j)
            if (same(i, j))
                return true;
        return false;
    };
    while (count > 1 && repeatsEarlier(count - 1))
        --count;
    std::vector<Rgb> colours;
    for (int i = 0; i < count; ++i)
        if (!(frameUsesMap && i == transparent))
            colours.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    return colours;
}

namespace {

// The flag carries a failed allocation past giflib, which itself knows only that a write failed.
struct MemoryOutput {
    std::vector<std::uint8_t> bytes;
    bool outOfMemory = false;
};

int WriteOutput(GifFileType* gif, const GifByteType* data, int length) {
    auto& output = *static_cast<MemoryOutput*>(gif->UserData);
    try {
        output.bytes.insert(output.bytes.end(), data, data + length);
    } catch (const std::bad_alloc&) {
        output.outOfMemory = true; // no exception may cross giflib's C frames
        return 0;
    }
    return length;
}

// The flag is looked at first, because giflib's code would name a write error instead.
[[noreturn]] void RefuseEncode(int code, const MemoryOutput& output) {
    if (output.outOfMemory || code == E_GIF_ERR_NOT_ENOUGH_MEM)
        throw std::bad_alloc();
    const char* text = GifErrorString(code);
    throw Error(Msg::CannotEncode(kFormat, text ? text : ""));
}

struct MapFreer {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// The picture's colours in the order first met, a fully transparent pixel (alpha
// below kOpaqueFrom) counting as the one transparent entry, coloured as the first met.
struct Palette {
    // Holds opaque colours only, so a colour may stand twice in colours: once opaque and once as
    // the transparent entry.
    std::unordered_map<std::uint32_t, int> indexOf;
    std::vector<GifColorType> colours;
    int transparent = NO_TRANSPARENT_COLOR;

    // Blue 1, green 2, red 3 gives 0x030201; each colour has its own key.
    static std::uint32_t Key(const std::uint8_t* bgr) {
        return bgr[0] | (std::uint32_t{bgr[1]} << 8) | (std::uint32_t{bgr[2]} << 16);
    }
    // False once a 257th entry would be needed.
    bool Add(const std::uint8_t* bgr, bool opaque) {
        if (!opaque && transparent != NO_TRANSPARENT_COLOR)
            return true;
        if (opaque && indexOf.contains(Key(bgr)))
            return true;
        // Tested after the lookups, so a full palette still accepts pixels it already knows. The
        // transparent entry takes one of the 256 places.
        if (colours.size() == 256)
            return false;
        const int index = static_cast<int>(colours.size());
        colours.push_back(GifColorType{bgr[2], bgr[1], bgr[0]});
        if (opaque)
            indexOf.emplace(Key(bgr), index);
        else
            transparent = index;
        return true;
    }
    // Valid only for pixels Add has accepted with the same opaque value; at() throws for an
    // unknown colour.
    int IndexOf(const std::uint8_t* bgr, bool opaque) const {
        return opaque ? indexOf.at(Key(bgr)) : transparent;
    }
};

// A picture without alpha is opaque throughout. Alpha 127 is transparent, 128 opaque.
bool Opaque(const std::uint8_t* alpha, int x) {
    return !alpha || alpha[x] >= kOpaqueFrom;
}

} // namespace

std::vector<std::uint8_t> EncodeGif(const Bitmap& picture) {
    CheckEncodable(kFormat, picture, kMaxSide);
    const int width = picture.Width();
    const int height = picture.Height();

    // The colour map is written ahead of the pixels, so the whole picture is scanned once to
    // collect colours and again to write indices.
    Palette palette;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* bgr = picture.PixelRow(y);
        const std::uint8_t* alpha = picture.HasAlpha() ? picture.AlphaRow(y) : nullptr;
        for (int x = 0; x < width; ++x)
            if (!palette.Add(bgr + 3 * x, Opaque(alpha, x)))
                throw Error(Msg::TooManyGifColours());
    }
    // A colour map holds a power of two entries, at least two.
    const int bits = std::max(1, GifBitSize(static_cast<int>(palette.colours.size())));
    std::vector<GifColorType> entries(palette.colours);
    // 5 colours need 3 bits and are padded to 8 entries; GifMakeMapObject gives null for a count
    // that is no power of two.
    entries.resize(std::size_t{1} << bits, GifColorType{0, 0, 0});
    std::unique_ptr<ColorMapObject, MapFreer> map(
        GifMakeMapObject(static_cast<int>(entries.size()), entries.data()));
    if (!map)
        throw std::bad_alloc();

    MemoryOutput output;
    int error = 0;
    GifFileType* gif = EGifOpen(&output, WriteOutput, &error);
    if (!gif)
        RefuseEncode(error, output);
    // Every failure below closes the file first, which frees it.
    const auto fail = [&] {
        // Saved before the close, which frees gif and overwrites error.
        const int code = gif->Error;
        EGifCloseFile(gif, &error);
        RefuseEncode(code, output);
    };
    // Must come before the screen descriptor, which writes the version along with it. Control
    // blocks belong to GIF89a, so a transparent entry asks for that version.
    EGifSetGifVersion(gif, palette.transparent != NO_TRANSPARENT_COLOR);
    if (EGifPutScreenDesc(gif, width, height, bits, 0, map.get()) == GIF_ERROR)
        fail();
    // The control block applies to the image after it, so it goes out before the image descriptor.
    if (palette.transparent != NO_TRANSPARENT_COLOR) {
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, palette.transparent};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_ERROR)
            fail();
    }
    // One frame over the whole screen, not interlaced, so rows follow top to bottom; without a
    // local map it uses the global one.
    if (EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_ERROR)
        fail();
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* bgr = picture.PixelRow(y);
        const std::uint8_t* alpha = picture.HasAlpha() ? picture.AlphaRow(y) : nullptr;
        for (int x = 0; x < width; ++x)
            line[static_cast<std::size_t>(x)] =
                static_cast<GifPixelType>(palette.IndexOf(bgr + 3 * x, Opaque(alpha, x)));
        if (EGifPutLine(gif, line.data(), width) == GIF_ERROR)
            fail();
    }
    // Closing writes the trailer, so the bytes are complete only after it. It frees gif even when
    // it fails, so fail, which would close again, must not be used here.
    if (EGifCloseFile(gif, &error) == GIF_ERROR)
        RefuseEncode(error, output);
    // A member is not moved by a plain return, so without std::move the bytes would be copied.
    return std::move(output.bytes);
}

} // namespace rindel
