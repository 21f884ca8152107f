// TIFF through libtiff, read from and written to memory by its client procedures.
// Its messages go to handlers of ours that keep the first error and print nothing.
#include "formats/Formats.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "formats/Orientation.h"
#include "formats/PictureSize.h"
#include "formats/TiffSamples.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace rindel {

namespace {

constexpr std::string_view kFormat = "TIFF";

// What libtiff said about one file; warnings are dropped.
struct Report {
    std::string error;
};

// Keeps the first message only, cut to 511 characters, with the module's name before it when there
// is one. The user pointer is the Report given to Open, so that must outlive the handle.
int KeepError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto& report = *static_cast<Report*>(user);
    if (report.error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        report.error = module && *module ? std::string(module) + ": " + text : text;
    }
    return 1; // handled: libtiff's global handler is not called
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// The few messages libtiff raises without a file go to its global handlers, which
// print to stderr unless unset.
void SilenceGlobalHandlers() {
    // The global handlers belong to the whole process, so they are unset once, however many
    // threads open files.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

// Closing a written file may still write through WriteProc and report errors, so the MemoryFile
// and the Report must be declared before the handle and so be destroyed after it.
struct Closer {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using Handle = std::unique_ptr<TIFF, Closer>;

struct OptionsFreer {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// A file of bytes in memory; a written one grows as libtiff writes and seeks past its end.
struct MemoryFile {
    // A view of the caller's bytes, which must stay alive while the handle is open.
    std::span<const std::uint8_t> input;
    // Not owned. When set, the file is writable and Size and Data take it instead of input.
    std::vector<std::uint8_t>* output = nullptr;
    // May lie past the end after a seek: a read there gives nothing, a write fills the gap.
    std::uint64_t at = 0;

    std::uint64_t Size() const { return output ? output->size() : input.size(); }
    const std::uint8_t* Data() const { return output ? output->data() : input.data(); }
};

// The handle is the address of the MemoryFile that Open passed to libtiff, so that object must not
// move while the file is open.
MemoryFile& FileOf(thandle_t handle) {
    return *static_cast<MemoryFile*>(handle);
}

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryFile& file = FileOf(handle);
    // A position at or past the end is turned away first, so the subtraction below cannot wrap.
    if (size < 0 || file.at >= file.Size())
        return 0;
    // A read over the end is cut short: at 90 in a file of 100 bytes, a request for 20 gives 10,
    // and libtiff sees the short count.
    const auto count =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file.Size() - file.at);
    std::memcpy(buffer, file.Data() + file.at, count);
    file.at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryFile& file = FileOf(handle);
    if (!file.output || size < 0)
        return -1;
    const auto count = static_cast<std::uint64_t>(size);
    try {
        // The vector only grows, and resize fills any gap left by a seek with zeros: with 10 bytes
        // held and the position at 16, writing 4 gives 20 bytes, of which 10 to 15 are zero. A
        // write inside the file overwrites in place.
        if (file.at + count > file.output->size())
            file.output->resize(file.at + count);
    } catch (const std::bad_alloc&) {
        return -1; // libtiff reports the failed write; no exception crosses its C frames
    }
    std::memcpy(file.output->data() + file.at, buffer, count);
    file.at += count;
    return size;
}

// Any other whence counts from the start. Going past the end is allowed and changes no size; only
// WriteProc grows the file.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    MemoryFile& file = FileOf(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file.at;
    else if (whence == SEEK_END)
        base = file.Size();
    // Compared by subtraction, since base + offset could itself wrap. A refused seek leaves the
    // position as it was.
    if (offset > std::numeric_limits<std::uint64_t>::max() - base)
        return static_cast<toff_t>(-1);
    file.at = base + offset;
    return file.at;
}

// Nothing to release: the bytes belong to the caller and outlast the handle.
int CloseProc(thandle_t) {
    return 0;
}

toff_t SizeProc(thandle_t handle) {
    return FileOf(handle).Size();
}

// A file read is handed over whole, as a mapped file would be: libtiff then takes strips
// and tiles from it in place, checked against its size, and never reads an uncompressed
// tile into a buffer rounded up past the tile (which it then refuses). Nothing written is.
int MapProc(thandle_t handle, void** base, toff_t* size) {
    const MemoryFile& file = FileOf(handle);
    if (file.output || file.input.empty())
        return 0;
    // libtiff only reads a mapped file.
    *base = const_cast<std::uint8_t*>(file.input.data());
    *size = file.input.size();
    return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// Gives an empty handle when libtiff cannot open the file, with its message in report, so callers
// check the handle before use. The file and the report are held by address for the handle's life,
// while the options are freed on return. A maxAllocation of 0 means no limit.
Handle Open(MemoryFile& file, const char* mode, Report& report, tmsize_t maxAllocation) {
    SilenceGlobalHandlers();
    std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
    if (!options)
        throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepError, &report);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), DropWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), maxAllocation);
    return Handle(TIFFClientOpenExt("TIFF", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc,
                                    SizeProc, MapProc, UnmapProc, options.get()));
}

// The message is empty when libtiff raised none, as when a check made here fails.
[[noreturn]] void Refuse(const Report& report) {
    throw Error(Msg::BadPicture(kFormat, report.error));
}

// The pages whose samples are read as stored and turned into colours here: 8 or 16 bits
// of unsigned integers, grey, RGB, CMYK inks or CIE L*a*b*, interleaved or in planes, in
// strips or tiles. Everything else goes through libtiff's RGBA reading.
constexpr int kMaxExtraSamples = 8;

std::optional<TiffSampleLayout> StoredSampleLayout(TIFF* tif) {
    std::uint16_t bits = 0, samples = 0, photometric = 0, format = SAMPLEFORMAT_UINT;
    std::uint16_t inkSet = INKSET_CMYK;
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    if (!TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples) ||
        !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes))
        return std::nullopt;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
    TiffSampleLayout layout;
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
        layout.colours = TiffColours::Grey;
        break;
    case PHOTOMETRIC_MINISWHITE:
        layout.colours = TiffColours::WhiteIsZero;
        break;
    case PHOTOMETRIC_RGB:
        layout.colours = TiffColours::Rgb;
        break;
    case PHOTOMETRIC_SEPARATED:
        if (inkSet != INKSET_CMYK)
            return std::nullopt;
        layout.colours = TiffColours::Cmyk;
        break;
    case PHOTOMETRIC_CIELAB:
        layout.colours = TiffColours::CieLab;
        break;
    default:
        return std::nullopt;
    }
    const int colours = ColourSampleCount(layout.colours);
    const bool integers = format == SAMPLEFORMAT_UINT ||
                          (format == SAMPLEFORMAT_INT && photometric == PHOTOMETRIC_CIELAB);
    if ((bits != 8 && bits != 16) || !integers || samples < colours ||
        samples > colours + kMaxExtraSamples)
        return std::nullopt;
    layout.bits = bits;
    layout.samples = samples;
    // An extra sample of unspecified meaning is not alpha; libtiff takes a fourth sample
    // of RGB that no tag describes as associated alpha, and so do we.
    if (samples > colours) {
        const std::uint16_t type = extraCount > 0 ? extraTypes[0]
                                                  : (photometric == PHOTOMETRIC_RGB && samples == 4
                                                         ? EXTRASAMPLE_ASSOCALPHA
                                                         : EXTRASAMPLE_UNSPECIFIED);
        if (type == EXTRASAMPLE_ASSOCALPHA || type == EXTRASAMPLE_UNASSALPHA) {
            layout.alphaSample = colours;
            layout.associatedAlpha = type == EXTRASAMPLE_ASSOCALPHA;
        }
    }
    return layout;
}

void CheckCodec(TIFF* tif) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsCODECConfigured(compression)) {
        const TIFFCodec* codec = TIFFFindCODEC(compression);
        const std::string name = codec && codec->name ? codec->name : std::to_string(compression);
        throw Error(Msg::UnsupportedPicture(kFormat, name));
    }
}

// One strip or tile: where it lies in the stored raster, and the bytes of each of its
// planes (one when the samples are interleaved).
struct Strile {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0; // pixels a row of it holds, the picture's edge passed or not
    std::uint32_t rows = 0;
};

class StoredSampleReader {
public:
    StoredSampleReader(TIFF* tif, const TiffSampleLayout& layout, OrientedPicture& target,
                       Report& report, std::size_t maxAllocation)
        : m_tif(tif), m_layout(layout), m_target(target), m_report(report) {
        std::uint16_t planar = PLANARCONFIG_CONTIG;
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        m_planes = planar == PLANARCONFIG_SEPARATE ? layout.samples : 1;
        m_tiled = TIFFIsTiled(tif);
        const std::uint64_t unitBytes = m_tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
        m_rowBytes = m_tiled ? TIFFTileRowSize64(tif) : TIFFScanlineSize64(tif);
        if (unitBytes == 0 || m_rowBytes == 0)
            Refuse(m_report);
        if (unitBytes > maxAllocation / m_planes)
            throw Error(Msg::PictureTooLarge(kFormat, target.StoredWidth(), target.StoredHeight()));
        m_buffer.resize(static_cast<std::size_t>(unitBytes) * m_planes);
        m_unitBytes = static_cast<std::size_t>(unitBytes);
        if (layout.alphaSample >= 0)
            target.AddAlpha();
    }

    void Read() {
        const auto width = static_cast<std::uint32_t>(m_target.StoredWidth());
        const auto height = static_cast<std::uint32_t>(m_target.StoredHeight());
        std::uint32_t unitWidth = width;
        std::uint32_t unitRows = height;
        if (m_tiled) {
            TIFFGetField(m_tif, TIFFTAG_TILEWIDTH, &unitWidth);
            TIFFGetField(m_tif, TIFFTAG_TILELENGTH, &unitRows);
        } else {
            TIFFGetFieldDefaulted(m_tif, TIFFTAG_ROWSPERSTRIP, &unitRows);
        }
        unitRows = std::clamp<std::uint32_t>(unitRows, 1, height);
        if (unitWidth == 0)
            Refuse(m_report);
        // Samples of one row of a strile, widened, and its pixels as 8-bit colours.
        const std::uint32_t pixels = std::min(unitWidth, width);
        m_samples.resize(static_cast<std::size_t>(pixels) * m_layout.samples);
        m_bgr.resize(static_cast<std::size_t>(pixels) * 3);
        m_alpha.resize(m_layout.alphaSample >= 0 ? pixels : 0);
        for (std::uint32_t y = 0; y < height; y += unitRows)
            for (std::uint32_t x = 0; x < width; x += unitWidth)
                ReadStrile({x, y, unitWidth, std::min(unitRows, height - y)});
    }

private:
    void ReadStrile(const Strile& strile) {
        for (int plane = 0; plane < m_planes; ++plane) {
            std::uint8_t* into = m_buffer.data() + m_unitBytes * static_cast<std::size_t>(plane);
            const auto sample = static_cast<std::uint16_t>(plane);
            tmsize_t got = 0;
            if (m_tiled) {
                got = TIFFReadEncodedTile(m_tif,
                                          TIFFComputeTile(m_tif, strile.x, strile.y, 0, sample),
                                          into, static_cast<tmsize_t>(m_unitBytes));
            } else {
                got = TIFFReadEncodedStrip(m_tif, TIFFComputeStrip(m_tif, strile.y, sample), into,
                                           static_cast<tmsize_t>(m_unitBytes));
            }
            // A strip holds its own rows only; a tile is whole, edges included.
            if (got < 0 || static_cast<std::uint64_t>(got) < m_rowBytes * strile.rows)
                Refuse(m_report);
        }
        const std::uint32_t pixels = std::min<std::uint32_t>(
            strile.width, static_cast<std::uint32_t>(m_target.StoredWidth()) - strile.x);
        for (std::uint32_t r = 0; r < strile.rows; ++r) {
            GatherRow(r, pixels);
            ConvertTiffSamples(m_layout, m_samples.data(), pixels, m_bgr.data(),
                               m_alpha.empty() ? nullptr : m_alpha.data());
            m_target.PutRow(static_cast<std::int32_t>(strile.y + r),
                            static_cast<std::int32_t>(strile.x), static_cast<std::int32_t>(pixels),
                            m_bgr.data(), m_alpha.empty() ? nullptr : m_alpha.data());
        }
    }

    // Row r of the strile's planes as interleaved samples; libtiff hands 16-bit samples
    // over in the machine's byte order.
    void GatherRow(std::uint32_t r, std::uint32_t pixels) {
        const int samples = m_layout.samples;
        const int step = m_planes == 1 ? samples : 1; // samples from one pixel to the next
        for (int plane = 0; plane < m_planes; ++plane) {
            const std::uint8_t* row = m_buffer.data() +
                                      m_unitBytes * static_cast<std::size_t>(plane) +
                                      static_cast<std::size_t>(m_rowBytes) * r;
            const int first = m_planes == 1 ? 0 : plane;
            const int count = m_planes == 1 ? samples : 1;
            std::uint16_t* out = m_samples.data() + first;
            for (std::uint32_t x = 0; x < pixels; ++x, out += samples) {
                for (int s = 0; s < count; ++s) {
                    const std::size_t at = static_cast<std::size_t>(x) * step + s;
                    if (m_layout.bits == 8) {
                        out[s] = row[at];
                    } else {
                        std::uint16_t wide;
                        std::memcpy(&wide, row + 2 * at, 2);
                        out[s] = wide;
                    }
                }
            }
        }
    }

    TIFF* m_tif;
    const TiffSampleLayout& m_layout;
    OrientedPicture& m_target;
    Report& m_report;
    int m_planes = 1;
    bool m_tiled = false;
    std::uint64_t m_rowBytes = 0; // one plane's
    std::size_t m_unitBytes = 0;  // one plane's strip or tile
    std::vector<std::uint8_t> m_buffer;
    std::vector<std::uint16_t> m_samples;
    std::vector<std::uint8_t> m_bgr;
    std::vector<std::uint8_t> m_alpha;
};

// Divides alpha out with rounding to nearest: colour 64 under alpha 128 gives (16320 + 64) / 128 =
// 128. A colour greater than its alpha, which a file may hold, would pass 255 and is held there:
// 200 under 100 gives 510, so 255. Alpha 0 leaves no colour to recover and must not be divided by.
std::uint8_t Unpremultiply(unsigned colour, unsigned alpha) {
    return alpha == 0
               ? 0
               : static_cast<std::uint8_t>(std::min(255u, (colour * 255 + alpha / 2) / alpha));
}

// The image lives on the stack: only what libtiff hung on it is released, not the struct itself.
struct ImageEnder {
    void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

// Everything else libtiff can turn into RGBA (1-, 2- and 4-bit grey, palettes, YCbCr,
// JPEG's colours), read in bands of rows in their stored order. libtiff premultiplies
// alpha there, so it is divided out again: colours under partial alpha come back within
// rounding, under none as black.
void CheckRgbaReadable(TIFF* tif) {
    char text[1024] = "";
    if (!TIFFRGBAImageOK(tif, text))
        throw Error(Msg::UnsupportedPicture(kFormat, text));
}

void ReadThroughRgba(TIFF* tif, OrientedPicture& target, Report& report) {
    char text[1024] = "";
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, tif, 1, text))
        throw Error(Msg::UnsupportedPicture(kFormat, text));
    std::unique_ptr<TIFFRGBAImage, ImageEnder> ender(&image);
    // Asked for as stored, libtiff flips nothing; the orientation is applied in placing.
    image.req_orientation = image.orientation;
    const bool hasAlpha = image.alpha != 0;
    if (hasAlpha)
        target.AddAlpha();

    // Whole strips or tiles a band, so that none is decoded twice.
    std::uint32_t unit = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    const auto height = static_cast<std::uint32_t>(target.StoredHeight());
    const auto width = static_cast<std::uint32_t>(target.StoredWidth());
    unit = std::clamp<std::uint32_t>(unit, 1, height);
    const std::uint32_t band = std::min(height, (255 / unit + 1) * unit);
    // Not cleared: a band's pages cost nothing until its strips decode into them.
    const auto raster =
        std::make_unique_for_overwrite<std::uint32_t[]>(static_cast<std::size_t>(width) * band);
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * 3);
    std::vector<std::uint8_t> alpha(hasAlpha ? width : 0);
    for (std::uint32_t first = 0; first < height; first += band) {
        const std::uint32_t rows = std::min(band, height - first);
        image.row_offset = static_cast<int>(first);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.get(), width, rows))
            Refuse(report);
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint32_t* in = raster.get() + static_cast<std::size_t>(r) * width;
            for (std::uint32_t x = 0; x < width; ++x) {
                const unsigned a = TIFFGetA(in[x]);
                std::uint8_t* out = &bgr[3 * static_cast<std::size_t>(x)];
                out[0] = hasAlpha ? Unpremultiply(TIFFGetB(in[x]), a) : TIFFGetB(in[x]);
                out[1] = hasAlpha ? Unpremultiply(TIFFGetG(in[x]), a) : TIFFGetG(in[x]);
                out[2] = hasAlpha ? Unpremultiply(TIFFGetR(in[x]), a) : TIFFGetR(in[x]);
                if (hasAlpha)
                    alpha[x] = static_cast<std::uint8_t>(a);
            }
            target.PutRow(static_cast<std::int32_t>(first + r), 0, static_cast<std::int32_t>(width),
                          bgr.data(), hasAlpha ? alpha.data() : nullptr);
        }
    }
}

// The most bytes a compression gives for each byte it reads, or 0 where no bound is
// known (or there is none: a WebP or LERC tile of one colour takes a few bytes).
double MaxExpansion(TIFF* tif) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        return 64; // a run of up to 128 bytes takes two
    case COMPRESSION_LZW:
        return 4096.0 * 8 / 12; // a code of n bits stands for at most 2^n bytes, n <= 12
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return 1032;
    case COMPRESSION_JPEG:
        return 1024; // Huffman codes spend a bit at least on each block of 64 samples
    case COMPRESSION_ZSTD:
    case COMPRESSION_LZMA:
        return 32768; // zstd's densest block is 128 KiB in 4 bytes; LZMA's is far less dense
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: // every row takes a bit at least
        return 8.0 * double(TIFFIsTiled(tif) ? TIFFTileRowSize64(tif) : TIFFScanlineSize64(tif));
    default:
        return 0;
    }
}

// The strips or tiles decode to more than their bytes (those inside the file) can give
// by the compression's largest ratio: refused before any of it is allocated, as a tiny
// file that claims a huge picture would be refused only after libtiff had taken its
// buffers.
void CheckDataHoldsPicture(TIFF* tif, std::uint64_t fileSize, std::uint32_t width,
                           std::uint32_t height) {
    const double expansion = MaxExpansion(tif);
    if (expansion <= 0)
        return;
    const bool tiled = TIFFIsTiled(tif);
    const std::uint32_t striles = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
    const std::uint32_t stripsPerPlane = (height - 1) / rowsPerStrip + 1;
    double decoded = 0;
    double present = 0;
    for (std::uint32_t strile = 0; strile < striles; ++strile) {
        if (tiled) {
            decoded += double(TIFFTileSize64(tif));
        } else {
            const std::uint32_t first = strile % stripsPerPlane * rowsPerStrip;
            decoded += double(TIFFVStripSize64(tif, std::min(rowsPerStrip, height - first)));
        }
        const std::uint64_t offset = TIFFGetStrileOffset(tif, strile);
        if (offset < fileSize)
            present += double(std::min(TIFFGetStrileByteCount(tif, strile), fileSize - offset));
    }
    if (decoded > present * expansion)
        throw Error(Msg::PictureDataTooShort(kFormat, width, height));
}

// libtiff's own buffers (a strip, a tile, a colour map) may be several times a
// 24-bit picture, as 16-bit RGBA is; nothing it allocates at once needs more.
tmsize_t MaxAllocation(std::size_t maxImageBytes) {
    // A quarter of the largest tmsize_t, so that three times the cap and the extra megabyte still
    // fit. A limit of 100 MiB gives 301 MiB. The result is never 0, which libtiff would take as no
    // limit.
    const std::size_t cap = static_cast<std::size_t>(std::numeric_limits<tmsize_t>::max()) / 4;
    return static_cast<tmsize_t>(std::min(maxImageBytes, cap) * 3 + (std::size_t{1} << 20));
}

} // namespace

DecodedPicture DecodeTiff(std::span<const std::uint8_t> file, std::size_t maxImageBytes) {
    Report report;
    MemoryFile source{file};
    const tmsize_t maxAllocation = MaxAllocation(maxImageBytes);
    Handle tif = Open(source, "r", report, maxAllocation);
    if (!tif)
        Refuse(report);
    const tdir_t pages = TIFFNumberOfDirectories(tif.get());
    if (pages == 0 || !TIFFSetDirectory(tif.get(), 0))
        Refuse(report);

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        Refuse(report);
    std::uint16_t orientationTag = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientationTag);
    const int orientation = OrientationOf(orientationTag);
    if (SwapsSides(orientation))
        CheckPictureSize(kFormat, height, width, maxImageBytes);
    else
        CheckPictureSize(kFormat, width, height, maxImageBytes);
    const std::optional<TiffSampleLayout> stored = StoredSampleLayout(tif.get());
    if (stored)
        CheckCodec(tif.get());
    else
        CheckRgbaReadable(tif.get());
    CheckDataHoldsPicture(tif.get(), file.size(), width, height);
    OrientedPicture target(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                           orientation, maxImageBytes);
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (stored)
        StoredSampleReader(tif.get(), *stored, target, report,
                           static_cast<std::size_t>(maxAllocation))
            .Read();
    else
        ReadThroughRgba(tif.get(), target, report);
    DecodedPicture decoded{std::move(target.Picture()), PictureFormat::Tiff,
                           static_cast<int>(pages)};
    // Both come from the file: their product may pass what an int holds.
    decoded.bitsPerPixel = static_cast<int>(std::min<std::uint32_t>(
        std::uint32_t{bits} * samples, std::numeric_limits<std::int32_t>::max()));
    return decoded;
}

// The colour table of the first page, which opening the file makes current. A picture without a
// palette gives an empty result; a palette picture whose table cannot be read is an error.
std::vector<Rgb> TiffPalette(std::span<const std::uint8_t> file, std::size_t maxImageBytes) {
    Report report;
    MemoryFile source{file};
    Handle tif = Open(source, "rm", report, MaxAllocation(maxImageBytes));
    if (!tif)
        Refuse(report);
    std::uint16_t photometric = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric) ||
        photometric != PHOTOMETRIC_PALETTE)
        return {};
    std::uint16_t bits = 1;
    // These will point into libtiff's own memory, valid while the handle is open, so the colours
    // are copied out before returning.
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    // The depth sets how many entries are read from each table, 2 to the power of bits, so it is
    // bounded before it is used as a shift.
    if (bits < 1 || bits > 16 || !TIFFGetField(tif.get(), TIFFTAG_COLORMAP, &red, &green, &blue))
        Refuse(report);
    const std::size_t count = std::size_t{1} << bits;
    // As libtiff's RGBA reading takes a colormap: 8-bit when no value reaches 256, else
    // the high byte of each.
    const bool wide = std::any_of(red, red + count, [](auto v) { return v > 255; }) ||
                      std::any_of(green, green + count, [](auto v) { return v > 255; }) ||
                      std::any_of(blue, blue + count, [](auto v) { return v > 255; });
    // One choice for the whole table: 65535 becomes 255 in a 16-bit one, while 200 stays 200 in an
    // 8-bit one.
    const int shift = wide ? 8 : 0;
    std::vector<Rgb> colours;
    colours.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        colours.push_back({red[i] >> shift, green[i] >> shift, blue[i] >> shift});
    return colours;
}

// Writes 8-bit RGB, or RGBA with unassociated alpha, in the layout IsPlain accepts, so DecodeTiff
// reads the same samples back without going through premultiplied colours.
std::vector<std::uint8_t> EncodeTiff(const Bitmap& picture) {
    CheckEncodable(kFormat, picture, std::numeric_limits<std::int32_t>::max());
    std::vector<std::uint8_t> bytes;
    Report report;
    MemoryFile target{{}, &bytes};
    // No allocation limit: the data is our own picture, not a file's claims.
    Handle tif = Open(target, "w", report, 0);
    const auto fail = [&report] { throw Error(Msg::CannotEncode(kFormat, report.error)); };
    if (!tif)
        fail();

    const bool hasAlpha = picture.HasAlpha();
    const std::uint16_t samples = hasAlpha ? 4 : 3;
    // Divides below, so it must not be 0. A width of 1000 with 3 samples gives 65536 / 3000 = 21
    // rows a strip; a row longer than 64 KB gets a strip to itself.
    const auto width = static_cast<std::uint32_t>(picture.Width());
    // Strips of about 64 KB: small enough to read in pieces, large enough to compress.
    const auto rowsPerStrip = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(1, (std::uint64_t{1} << 16) / (std::uint64_t{width} * samples)));
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    // The tags must all be set before the first row is written. Compression comes before the
    // predictor, because libtiff knows the predictor tag only once a codec that has it is chosen.
    if (!TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width) ||
        !TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH,
                      static_cast<std::uint32_t>(picture.Height())) ||
        !TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8) ||
        !TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, samples) ||
        !TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) ||
        !TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) ||
        !TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) ||
        !TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) ||
        !TIFFSetField(tif.get(), TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) ||
        !TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, rowsPerStrip) ||
        (hasAlpha && !TIFFSetField(tif.get(), TIFFTAG_EXTRASAMPLES, 1, extra)))
        fail();

    // Refilled for every row, as libtiff's horizontal predictor may take the differences in this
    // very buffer.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(width) * samples);
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* bgr = picture.PixelRow(y);
        const std::uint8_t* alpha = hasAlpha ? picture.AlphaRow(y) : nullptr;
        std::uint8_t* out = line.data();
        for (std::uint32_t x = 0; x < width; ++x, bgr += 3, out += samples) {
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
            if (alpha)
                out[3] = alpha[x];
        }
        if (TIFFWriteScanline(tif.get(), line.data(), static_cast<std::uint32_t>(y), 0) < 0)
            fail();
    }
    // Writes the last strip and the directory while a failure can still be seen: TIFFClose returns
    // nothing.
    if (!TIFFFlush(tif.get()))
        fail();
    // Closed before the return, since target points at bytes and closing may still write there;
    // the vector must be complete before it is handed over.
    tif.reset();
    return bytes;
}

} // namespace rindel
