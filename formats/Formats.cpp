/*
 * Tells picture formats apart by their first bytes or by a path's extension, and hands whole files
 * and pictures to the reader or writer of one format. SniffFormat is the base: ContentFormat asks
 * it first and turns to the name only when it finds nothing, while DecodePicture acts on its
 * answer alone. Nothing is kept between calls. In both switches an Unknown format leads to an
 * Error, not to an empty result.
 */
#include "formats/Formats.h"

#include "core/BmpReader.h"
#include "core/BmpWriter.h"
#include "core/Error.h"
#include "core/FileNames.h"
#include "core/Messages.h"

#include <algorithm>
#include <array>
#include <utility>

namespace rindel {

namespace {

// The length test runs first, so a file shorter than the signature fails to match instead of being
// read past its end. The cast matters where char is signed: '\x89' would be negative there and
// never equal the byte 137.
bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view signature,
                std::size_t at = 0) {
    return bytes.size() >= at + signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin() + at,
                      [](char s, std::uint8_t b) { return static_cast<std::uint8_t>(s) == b; });
}

} // namespace

PictureFormat SniffFormat(std::span<const std::uint8_t> head) {
    using namespace std::string_view_literals;
    // The sv suffix counts the literal's real length, so the NUL in the TIFF signatures below is
    // compared too; taken as a C string, "MM\0*" would end after "MM".
    if (StartsWith(head, "\x89PNG\r\n\x1a\n"sv))
        return PictureFormat::Png;
    if (StartsWith(head, "\xFF\xD8\xFF"sv))
        return PictureFormat::Jpeg;
    if (StartsWith(head, "GIF87a"sv) || StartsWith(head, "GIF89a"sv))
        return PictureFormat::Gif;
    // RIFF is a container for other kinds too, so the form name after the 4-byte size has to match
    // as well. This is the test that needs 12 bytes.
    if (StartsWith(head, "RIFF"sv) && StartsWith(head, "WEBP"sv, 8))
        return PictureFormat::Webp;
    // Classic TIFF (42) and BigTIFF (43) in either byte order.
    if (StartsWith(head, "II*\0"sv) || StartsWith(head, "MM\0*"sv) || StartsWith(head, "II+\0"sv) ||
        StartsWith(head, "MM\0+"sv))
        return PictureFormat::Tiff;
    if (StartsWith(head, "BM"sv))
        return PictureFormat::Bmp;
    return PictureFormat::Unknown;
}

PictureFormat FormatForExtension(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, PictureFormat>, 8> kExtensions{{
        {"bmp", PictureFormat::Bmp},
        {"png", PictureFormat::Png},
        {"jpg", PictureFormat::Jpeg},
        {"jpeg", PictureFormat::Jpeg},
        {"gif", PictureFormat::Gif},
        {"webp", PictureFormat::Webp},
        {"tif", PictureFormat::Tiff},
        {"tiff", PictureFormat::Tiff},
    }};
    const std::string_view extension = Extension(path);
    for (const auto& [name, format] : kExtensions) {
        if (SameIgnoringCase(extension, name))
            return format;
    }
    return PictureFormat::Unknown;
}

PictureFormat ContentFormat(std::span<const std::uint8_t> head, std::string_view path) {
    const PictureFormat format = SniffFormat(head);
    if (format != PictureFormat::Unknown)
        return format;
    const PictureFormat named = FormatForExtension(path);
    // Unsigned bytes named x.png are refused here, while the same bytes named x.bmp or x.txt come
    // back as Bmp.
    if (named != PictureFormat::Unknown && named != PictureFormat::Bmp)
        throw Error(head.empty() ? Msg::EmptyPicture() : Msg::UnknownPictureContent());
    return PictureFormat::Bmp;
}

DecodedPicture DecodePicture(std::span<const std::uint8_t> file, std::size_t maxImageBytes) {
    if (file.empty())
        throw Error(Msg::EmptyPicture());
    // Stricter than ContentFormat: without a signature there is no fallback to the BMP reader.
    switch (SniffFormat(file)) {
    case PictureFormat::Bmp: {
        Bitmap picture = DecodeBmp(file, maxImageBytes);
        // Read before the move below, which runs first in the braced list and may leave picture
        // without its source data.
        const int bits = picture.Source().FileBitsPerPixel;
        return DecodedPicture{std::move(picture), PictureFormat::Bmp, 1, bits};
    }
    case PictureFormat::Png:
        return DecodePng(file, maxImageBytes);
    case PictureFormat::Jpeg:
        return DecodeJpeg(file, maxImageBytes);
    case PictureFormat::Gif:
        return DecodeGif(file, maxImageBytes);
    case PictureFormat::Webp:
        return DecodeWebp(file, maxImageBytes);
    case PictureFormat::Tiff:
        return DecodeTiff(file, maxImageBytes);
    case PictureFormat::Unknown:
        break;
    }
    throw Error(Msg::UnknownPictureContent());
}

std::vector<std::uint8_t> EncodePicture(const Bitmap& picture, PictureFormat format) {
    switch (format) {
    case PictureFormat::Bmp:
        return EncodeBmp(picture);
    case PictureFormat::Png:
        return EncodePng(picture);
    case PictureFormat::Gif:
        return EncodeGif(picture);
    case PictureFormat::Webp:
        return EncodeWebp(picture);
    case PictureFormat::Tiff:
        return EncodeTiff(picture);
    case PictureFormat::Jpeg:
        // Lossy: the colours the table keeps would not survive a save.
        throw Error(Msg::CannotSaveAsJpeg());
    case PictureFormat::Unknown:
        break;
    }
    throw Error(Msg::UnknownPictureContent());
}

} // namespace rindel
