// JPEG through libjpeg's own API, which reads every sampling factor the format allows.
// Its error exits come back here by longjmp into the frame that made the call; those
// frames hold nothing that needs destroying. Nothing is printed.
#include "formats/Formats.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "formats/ExifOrientation.h"
#include "formats/JpegLayout.h"
#include "formats/Orientation.h"
#include "formats/PictureSize.h"

#include <cstdio> // jpeglib.h needs FILE
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace rindel {

namespace {

constexpr std::string_view kFormat = "JPEG";

// libjpeg's own bound on the scans of a progressive file, as TurboJPEG sets it; it backs
// the bound on what the scans cost below.
constexpr int kMaxScans = 500;

// A scan costs a pass over its components' blocks whatever few bytes it holds, so a
// 1 MB file of 500 scans over a 20000 x 20000 picture costs most of a minute. A file
// may pass over its picture as often as encoders' scripts do (libjpeg's own pass at
// most 6 times), and beyond that only as far as its bytes pay for.
constexpr std::uint64_t kFreePasses = 16;
constexpr std::uint64_t kScanBlocksPerByte = 64;

void CheckLayout(std::span<const std::uint8_t> file, int width, int height) {
    const JpegLayout layout = ReadJpegLayout(file);
    const std::uint64_t bytes = file.size();
    // A Huffman code takes a bit at least, and the first scan over a component codes
    // each of its blocks: a file of fewer bits than blocks cannot hold its picture.
    // Arithmetic codes can take less than a bit.
    if (!layout.arithmetic && layout.blocks / 8 > bytes)
        throw Error(Msg::PictureDataTooShort(kFormat, width, height));
    if (layout.scanBlocks > kFreePasses * layout.blocks + kScanBlocksPerByte * bytes)
        throw Error(Msg::TooManyJpegScans(layout.scans));
}

// What a decompression holds besides libjpeg's own state: where its error exit jumps to
// and what it said.
struct Session {
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf exit{};
    char message[JMSG_LENGTH_MAX] = "";
    int scans = 0; // set when the scans passed kMaxScans
};

Session& SessionOf(j_common_ptr info) {
    return *static_cast<Session*>(info->client_data);
}

[[noreturn]] void ExitToCaller(j_common_ptr info) {
    Session& session = SessionOf(info);
    (*info->err->format_message)(info, session.message);
    std::longjmp(session.exit, 1);
}

// Every warning ends the decoding (a truncated file, corrupt entropy data and a bad
// progression would otherwise leave grey or made-up rows in a picture that is then
// written back), but one: stray bytes before a marker, as editors leave them between
// segments and after a scan. libjpeg passes over bytes only where it looks for a marker:
// between segments, or once every block of a scan or restart interval has been decoded
// from valid codes, so the bytes it passed over hold none of the picture.
void OnMessage(j_common_ptr info, int level) {
    if (level >= 0)
        return; // traces
    if (info->err->msg_code == JWRN_EXTRANEOUS_DATA)
        return;
    ExitToCaller(info);
}

void PrintNothing(j_common_ptr) {}

void OnProgress(j_common_ptr info) {
    if (!info->is_decompressor)
        return;
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->progressive_mode && decompress->input_scan_number > kMaxScans) {
        Session& session = SessionOf(info);
        session.scans = decompress->input_scan_number;
        std::longjmp(session.exit, 1);
    }
}

// The decompression and its session; libjpeg's memory is released whichever way the
// decoding ends.
class Decompression {
public:
    Decompression() {
        m_info.err = jpeg_std_error(&m_session.errors);
        m_session.errors.error_exit = ExitToCaller;
        m_session.errors.emit_message = OnMessage;
        m_session.errors.output_message = PrintNothing;
        m_session.progress.progress_monitor = OnProgress;
        m_info.client_data = &m_session;
    }
    ~Decompression() { jpeg_destroy_decompress(&m_info); }
    Decompression(const Decompression&) = delete;
    Decompression& operator=(const Decompression&) = delete;

    jpeg_decompress_struct& Info() { return m_info; }
    Session& State() { return m_session; }

    // Calls libjpeg through step and refuses the file when libjpeg gave up on it. step
    // may make no object that needs destroying: a longjmp passes over its frame.
    template <typename Step> void Run(Step step) {
        if (setjmp(m_session.exit) == 0) {
            step(m_info);
            return;
        }
        Refuse();
    }

private:
    [[noreturn]] void Refuse() {
        if (m_session.scans > 0)
            throw Error(Msg::TooManyJpegScans(m_session.scans));
        throw Error(Msg::BadPicture(kFormat, m_session.message));
    }

    jpeg_decompress_struct m_info{};
    Session m_session;
};

// CMYK files are written by Adobe's convention, inks inverted (255 is no ink), and
// libjpeg hands the values back as stored; the plain ink model gives the colour.
void CmykToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const unsigned k = cmyk[3];
        bgr[0] = static_cast<std::uint8_t>((cmyk[2] * k + 127) / 255);
        bgr[1] = static_cast<std::uint8_t>((cmyk[1] * k + 127) / 255);
        bgr[2] = static_cast<std::uint8_t>((cmyk[0] * k + 127) / 255);
    }
}

// The orientation the first Exif block names.
int OrientationOf(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1) {
            const std::span<const std::uint8_t> body(marker->data, marker->data_length);
            if (body.size() >= 6 && std::equal(body.begin(), body.begin() + 6, "Exif\0\0"))
                return ExifOrientation(body);
        }
    }
    return kUpright;
}

// libjpeg's working memory: a progressive picture's coefficients take 2 bytes a sample
// of each component, up to 8 a pixel where 24-bit rows take 3.
long MaxWorkingMemory(std::size_t maxImageBytes) {
    const std::size_t cap = static_cast<std::size_t>(std::numeric_limits<long>::max()) / 4;
    return static_cast<long>(std::min(maxImageBytes, cap) * 3 + (std::size_t{16} << 20));
}

} // namespace

DecodedPicture DecodeJpeg(std::span<const std::uint8_t> file, std::size_t maxImageBytes) {
    Decompression decompression;
    decompression.Run([&](jpeg_decompress_struct& info) {
        jpeg_create_decompress(&info);
        info.progress = &decompression.State().progress;
        info.mem->max_memory_to_use = MaxWorkingMemory(maxImageBytes);
        jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(&info, TRUE);
    });
    jpeg_decompress_struct& info = decompression.Info();
    const auto width = static_cast<std::int32_t>(info.image_width);
    const auto height = static_cast<std::int32_t>(info.image_height);
    const int orientation = OrientationOf(info);
    if (SwapsSides(orientation))
        CheckPictureSize(kFormat, height, width, maxImageBytes);
    else
        CheckPictureSize(kFormat, width, height, maxImageBytes);
    CheckLayout(file, width, height);

    // libjpeg turns CMYK into nothing else, so the inks come out first.
    const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = inks ? JCS_CMYK : JCS_EXT_BGR;
    decompression.Run([](jpeg_decompress_struct& info) { jpeg_start_decompress(&info); });

    OrientedPicture target(width, height, orientation, maxImageBytes);
    DecodedPicture decoded{Bitmap{}, PictureFormat::Jpeg};
    decoded.bitsPerPixel = info.num_components * 8;
    // Upright colour rows are decoded into the picture itself; others through a band.
    const bool direct = !inks && orientation == kUpright;
    const std::size_t channels = inks ? 4 : 3;
    const auto columns = static_cast<std::size_t>(width);
    constexpr JDIMENSION kBandRows = 16;
    std::vector<std::uint8_t> band(direct ? 0 : columns * channels * kBandRows);
    std::vector<std::uint8_t> bgr(inks ? columns * 3 : 0);
    JSAMPROW rows[kBandRows];
    while (info.output_scanline < info.output_height) {
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION count = std::min(kBandRows, info.output_height - first);
        for (JDIMENSION r = 0; r < count; ++r)
            rows[r] = direct ? target.UprightRow(static_cast<std::int32_t>(first + r))
                             : band.data() + columns * channels * r;
        JDIMENSION read = 0;
        decompression.Run(
            [&](jpeg_decompress_struct& info) { read = jpeg_read_scanlines(&info, rows, count); });
        if (read == 0) // the source always has bytes, so this is no suspension
            throw Error(Msg::BadPicture(kFormat));
        if (direct)
            continue;
        for (JDIMENSION r = 0; r < read; ++r) {
            const std::uint8_t* row = rows[r];
            if (inks) {
                CmykToBgr(row, bgr.data(), columns);
                row = bgr.data();
            }
            target.PutRow(static_cast<std::int32_t>(first + r), 0, width, row);
        }
    }
    decompression.Run([](jpeg_decompress_struct& info) { jpeg_finish_decompress(&info); });
    decoded.picture = std::move(target.Picture());
    return decoded;
}

} // namespace rindel
