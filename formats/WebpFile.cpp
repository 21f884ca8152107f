// WebP through libwebp: still pictures decoded straight into the picture's rows,
// animations' first frame found through the demux API. libwebp reports by status
// codes only and never prints.
#include "formats/Formats.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "formats/PictureSize.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <vector>

namespace rindel {

namespace {

// Turns WebP bytes into a Bitmap and a Bitmap into lossless WebP bytes. DecodeWebp reads the
// header and checks the size, then gives a still picture to DecodeFrameInto at (0, 0), while an
// animation goes through DecodeFirstFrame, which finds frame 1 in the container and passes its
// bitstream and offset to the same DecodeFrameInto. Decoding failures leave as exceptions, with
// libwebp's status codes sorted by Refuse. EncodeWebp shares nothing with decoding but the
// constants: it packs the rows as BGRA and collects the output in libwebp's memory writer.
constexpr std::string_view kFormat = "WebP";
constexpr int kMaxSide = WEBP_MAX_DIMENSION;

// libwebp has no texts of its own; these are its status codes' names.
const char* StatusName(VP8StatusCode status) {
    // The status code itself is the index, so the order must stay that of VP8StatusCode, which
    // counts from 0 to 7.
    static constexpr std::array<const char*, 8> kNames{"VP8_STATUS_OK",
                                                       "VP8_STATUS_OUT_OF_MEMORY",
                                                       "VP8_STATUS_INVALID_PARAM",
                                                       "VP8_STATUS_BITSTREAM_ERROR",
                                                       "VP8_STATUS_UNSUPPORTED_FEATURE",
                                                       "VP8_STATUS_SUSPENDED",
                                                       "VP8_STATUS_USER_ABORT",
                                                       "VP8_STATUS_NOT_ENOUGH_DATA"};
    // The cast turns a negative code into a huge index, so the one comparison below catches values
    // outside the table on both sides.
    const auto index = static_cast<std::size_t>(status);
    return index < kNames.size() ? kNames[index] : "";
}

// Never returns, so callers may go on as if the status were OK. Lack of memory is kept apart from
// a bad picture because it says nothing about the file.
[[noreturn]] void Refuse(VP8StatusCode status) {
    if (status == VP8_STATUS_OUT_OF_MEMORY)
        throw std::bad_alloc();
    if (status == VP8_STATUS_UNSUPPORTED_FEATURE)
        throw Error(Msg::UnsupportedPicture(kFormat, StatusName(status)));
    throw Error(Msg::BadPicture(kFormat, StatusName(status)));
}

// Lets unique_ptr delete the demuxer on every way out of DecodeFirstFrame, the throws included.
struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// One frame's bitstream placed at (left, top): opaque frames are decoded into the
// rows themselves, the others through a BGRA row set that is then split.
void DecodeFrameInto(Bitmap& picture, const std::uint8_t* data, std::size_t size, int left,
                     int top) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        throw Error(Msg::BadPicture(kFormat));
    // The features go into config.input before any decoding, because the frame's own size decides
    // whether it fits and which buffer it gets.
    if (const VP8StatusCode status = WebPGetFeatures(data, size, &config.input);
        status != VP8_STATUS_OK)
        Refuse(status);
    const int width = config.input.width;
    const int height = config.input.height;
    // libwebp will write straight into the rows, so the frame must lie wholly inside the picture.
    // Subtracting the offset, once it is known not to be negative, avoids the overflow that left +
    // width could have. In a picture 100 wide with left 60, a width of 40 passes and 41 is
    // refused.
    if (left < 0 || top < 0 || width > picture.Width() - left || height > picture.Height() - top)
        throw Error(Msg::BadPicture(kFormat));

    const std::size_t stride = picture.Stride();
    std::vector<std::uint8_t> bgra;
    WebPRGBABuffer& rgba = config.output.u.RGBA;
    // libwebp then writes into the buffer set below and neither allocates nor frees one of its
    // own.
    config.output.is_external_memory = 1;
    if (config.input.has_alpha) {
        config.output.colorspace = MODE_BGRA;
        // The first factor is widened before multiplying, so the product is computed in size_t and
        // not in int.
        bgra.resize(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height));
        rgba.rgba = bgra.data();
        rgba.stride = width * 4;
        rgba.size = bgra.size();
    } else {
        config.output.colorspace = MODE_BGR;
        // Rows are reached by adding a positive stride to this address, which relies on the
        // top-down order DecodeWebp asks for.
        rgba.rgba = picture.PixelRow(top) + 3 * static_cast<std::size_t>(left);
        rgba.stride = static_cast<int>(stride);
        // The last row counts only its own pixels, since a full stride from an indented start
        // could run past the bitmap. With a stride of 48, a frame 10 wide and 4 high gets 48 * 3 +
        // 30 = 174 bytes.
        rgba.size =
            stride * static_cast<std::size_t>(height - 1) + 3 * static_cast<std::size_t>(width);
    }
    if (const VP8StatusCode status = WebPDecode(data, size, &config); status != VP8_STATUS_OK)
        Refuse(status);
    // The pixels are external memory, so this leaves both the picture's rows and the BGRA buffer
    // alone.
    WebPFreeDecBuffer(&config.output);
    // An empty buffer marks the opaque case: a decoded frame has at least one pixel, so a frame
    // with alpha has filled it.
    if (bgra.empty()) {
        // An opaque frame over a canvas that has transparent parts.
        if (picture.HasAlpha())
            for (int y = 0; y < height; ++y)
                std::fill_n(picture.AlphaRow(top + y) + left, width, std::uint8_t{255});
        return;
    }
    // A still picture, or a first frame covering the canvas, arrives here without an alpha plane.
    // A smaller frame already has the transparent one from DecodeFirstFrame, which must not be
    // replaced.
    if (!picture.HasAlpha())
        picture.AddAlpha(255);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = bgra.data() + static_cast<std::size_t>(y) * 4 * width;
        std::uint8_t* bgr = picture.PixelRow(top + y) + 3 * static_cast<std::size_t>(left);
        std::uint8_t* alpha = picture.AlphaRow(top + y) + left;
        for (int x = 0; x < width; ++x, in += 4, bgr += 3) {
            bgr[0] = in[0];
            bgr[1] = in[1];
            bgr[2] = in[2];
            alpha[x] = in[3];
        }
    }
}

// The first frame over a transparent canvas, as the container's rules compose it
// (its background colour is only a hint and is not used).
void DecodeFirstFrame(Bitmap& picture, DecodedPicture& decoded,
                      std::span<const std::uint8_t> file) {
    // Only a view: the demuxer and the frame's fragment point into the file's bytes, which must
    // outlive both.
    const WebPData data{file.data(), file.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux)
        throw Error(Msg::BadPicture(kFormat));
    // The count is that of the whole animation, although only its first frame is decoded.
    decoded.frames = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
    WebPIterator frame;
    // Frames are numbered from 1; asking for 0 would give the last one.
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame))
        throw Error(Msg::BadPicture(kFormat));
    const bool covers = frame.x_offset == 0 && frame.y_offset == 0 &&
                        frame.width == picture.Width() && frame.height == picture.Height();
    // The canvas outside a smaller frame must stay transparent. A covering frame needs no such
    // plane, so an opaque one leaves the picture without alpha.
    if (!covers)
        picture.AddAlpha(0);
    // The iterator is a plain C struct without a destructor, so it is released by hand on both
    // paths, before the demuxer goes.
    try {
        DecodeFrameInto(picture, frame.fragment.bytes, frame.fragment.size, frame.x_offset,
                        frame.y_offset);
    } catch (...) {
        WebPDemuxReleaseIterator(&frame);
        throw;
    }
    WebPDemuxReleaseIterator(&frame);
}

} // namespace

DecodedPicture DecodeWebp(std::span<const std::uint8_t> file, std::size_t maxImageBytes) {
    WebPBitstreamFeatures features;
    // For an animation the width and height are those of the canvas, not of the first frame.
    if (const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
        status != VP8_STATUS_OK)
        Refuse(status);
    // The header's size is checked before a bitmap of that size is created.
    CheckPictureSize(kFormat, features.width, features.height, maxImageBytes);
    DecodedPicture decoded{Bitmap::CreateBlack(features.width, features.height, RowOrder::TopDown,
                                               HeaderForm::Info, BmpSource{}, maxImageBytes),
                           PictureFormat::Webp};
    // This follows the file's header and not the bitmap, which may gain an alpha plane merely
    // because the first frame is smaller than the canvas.
    decoded.bitsPerPixel = features.has_alpha ? 32 : 24;
    if (features.has_animation)
        DecodeFirstFrame(decoded.picture, decoded, file);
    else
        DecodeFrameInto(decoded.picture, file.data(), file.size(), 0, 0);
    return decoded;
}

std::vector<std::uint8_t> EncodeWebp(const Bitmap& picture) {
    CheckEncodable(kFormat, picture, kMaxSide);
    const int width = picture.Width();
    const int height = picture.Height();
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * 4 *
                                   static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* bgr = picture.PixelRow(y);
        const std::uint8_t* alpha = picture.HasAlpha() ? picture.AlphaRow(y) : nullptr;
        std::uint8_t* out = bgra.data() + static_cast<std::size_t>(y) * 4 * width;
        for (int x = 0; x < width; ++x, bgr += 3, out += 4) {
            out[0] = bgr[0];
            out[1] = bgr[1];
            out[2] = bgr[2];
            // A picture without an alpha plane is written as fully opaque.
            out[3] = alpha ? alpha[x] : 255;
        }
    }
    // The advanced API, for exact: the colours under fully transparent pixels are kept,
    // since the fills leave those pixels as they are.
    WebPConfig config;
    WebPPicture image;
    // Both calls also compare the library's ABI version and return false when it does not match
    // the headers.
    if (!WebPConfigInit(&config) || !WebPPictureInit(&image))
        throw Error(Msg::CannotEncode(kFormat));
    config.lossless = 1;
    config.exact = 1;
    config.method = 4;
    // In lossless mode the quality sets the effort spent on compression and loses no colours.
    config.quality = 75;
    // Set before the import, so that the pixels are kept as ARGB. Otherwise they would be
    // converted to YUV, which is not lossless.
    image.use_argb = 1;
    image.width = width;
    image.height = height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    image.writer = WebPMemoryWrite;
    image.custom_ptr = &writer;
    // A failed import skips the encoding; either failure leaves its reason in image.error_code.
    const bool encoded =
        WebPPictureImportBGRA(&image, bgra.data(), width * 4) && WebPEncode(&config, &image);
    const WebPEncodingError error = image.error_code;
    // This frees the imported pixels only. The encoded bytes belong to the writer and have to be
    // cleared separately on both paths below.
    WebPPictureFree(&image);
    if (!encoded) {
        WebPMemoryWriterClear(&writer);
        if (error == VP8_ENC_ERROR_OUT_OF_MEMORY || error == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY)
            throw std::bad_alloc();
        throw Error(Msg::CannotEncode(kFormat));
    }
    // The writer's memory was allocated by libwebp, so the bytes are copied into a vector before
    // it is cleared.
    std::vector<std::uint8_t> bytes(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    return bytes;
}

} // namespace rindel
