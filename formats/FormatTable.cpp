/*
 * Keeps one row of facts and function pointers for each picture format, and answers questions
 * about formats by searching those rows. A caller takes a row from PictureFormats, Describe or one
 * of the lists and calls its decoder, encoder or readers through it. A null Encode marks a format
 * that is read but not written, and Writable, SaveRefusal and the lists all judge by that one
 * pointer. The rows are constant and live as long as the program, so pointers to them stay valid,
 * and their order is the order in which names are listed.
 */
#include "formats/FormatTable.h"

#include "core/Messages.h"
#include "files/Extension.h"
#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"

#include <algorithm>
#include <array>
#include <utility>

namespace rindel {

namespace {

using namespace std::string_view_literals;

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view signature,
                std::size_t at = 0) {
    // The length test comes first, so a head shorter than the signature is no match and is not
    // read past its end. The signature's chars are cast because char may be signed, and 0x89 would
    // then compare as a negative number.
    return bytes.size() >= at + signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin() + at,
                      [](char s, std::uint8_t b) { return static_cast<std::uint8_t>(s) == b; });
}

DecodedPicture DecodeBmpPicture(std::span<const std::uint8_t> file, std::size_t maxImageBytes) {
    Bitmap picture = DecodeBmp(file, maxImageBytes);
    // Read before the picture is moved into the result. It is the depth the file used, where the
    // decoded rows are 24-bit.
    const int bits = picture.Source().FileBitsPerPixel;
    return DecodedPicture{std::move(picture), PictureFormat::Bmp, 1, bits};
}

// GifPalette takes no size limit; this drops the argument so that the function has the same
// signature as the other rows' palette readers.
std::vector<Rgb> GifColourTable(std::span<const std::uint8_t> file, std::size_t) {
    return GifPalette(file);
}

std::vector<Rgb> PngColourTable(std::span<const std::uint8_t> file, std::size_t) {
    return PngPalette(file);
}

constexpr std::array kBmpExtensions{"bmp"sv};
constexpr std::array kPngExtensions{"png"sv};
// Order matters: BackupName appends the first extension when a file's own name has no known one,
// so a JPEG called "pic" gets "pic_backup.jpg".
constexpr std::array kJpegExtensions{"jpg"sv, "jpeg"sv};
constexpr std::array kGifExtensions{"gif"sv};
constexpr std::array kWebpExtensions{"webp"sv};
constexpr std::array kTiffExtensions{"tif"sv, "tiff"sv};

constexpr std::array kBmpTypes{"image/bmp"sv};
constexpr std::array kPngTypes{"image/png"sv};
constexpr std::array kJpegTypes{"image/jpeg"sv};
constexpr std::array kGifTypes{"image/gif"sv};
constexpr std::array kWebpTypes{"image/webp"sv};
constexpr std::array kTiffTypes{"image/tiff"sv};

// Encode and Palette may be null, as both are for JPEG and Palette is for WebP, so test them
// before calling. MayOverwrite is a fact of its own and is not worked out from Encode or Lossy.
const FormatDescriptor kFormats[] = {
    {
        .Format = PictureFormat::Bmp,
        .Name = "BMP",
        .CliName = "bmp",
        .Extensions = kBmpExtensions,
        .MimeTypes = kBmpTypes,
        .Matches = [](std::span<const std::uint8_t> head) { return StartsWith(head, "BM"sv); },
        .Decode = DecodeBmpPicture,
        .Encode = EncodeBmp,
        .Palette = BmpFilePalette,
        .Head = ReadBmpHead,
        .Lossy = false,
        .MayOverwrite = true,
        .Frames = false,
    },
    {
        .Format = PictureFormat::Png,
        .Name = "PNG",
        .CliName = "png",
        .Extensions = kPngExtensions,
        .MimeTypes = kPngTypes,
        .Matches =
            [](std::span<const std::uint8_t> head) {
                return StartsWith(head, "\x89PNG\r\n\x1a\n"sv);
            },
        .Decode = DecodePng,
        .Encode = EncodePng,
        .Palette = PngColourTable,
        .Head = ReadPngHead,
        .Lossy = false,
        .MayOverwrite = true,
        .Frames = true, // APNG
    },
    {
        .Format = PictureFormat::Jpeg,
        .Name = "JPEG",
        .CliName = "jpeg",
        .Extensions = kJpegExtensions,
        .MimeTypes = kJpegTypes,
        .Matches =
            [](std::span<const std::uint8_t> head) { return StartsWith(head, "\xFF\xD8\xFF"sv); },
        .Decode = DecodeJpeg,
        .Encode = nullptr,
        .Palette = nullptr,
        .Head = ReadJpegHead,
        .Lossy = true,
        .MayOverwrite = false,
        .Frames = false,
    },
    {
        .Format = PictureFormat::Gif,
        .Name = "GIF",
        .CliName = "gif",
        .Extensions = kGifExtensions,
        .MimeTypes = kGifTypes,
        .Matches =
            [](std::span<const std::uint8_t> head) {
                return StartsWith(head, "GIF87a"sv) || StartsWith(head, "GIF89a"sv);
            },
        .Decode = DecodeGif,
        .Encode = EncodeGif,
        .Palette = GifColourTable,
        .Head = ReadGifHead,
        .Lossy = false,
        .MayOverwrite = true,
        .Frames = true,
    },
    {
        .Format = PictureFormat::Webp,
        .Name = "WebP",
        .CliName = "webp",
        .Extensions = kWebpExtensions,
        .MimeTypes = kWebpTypes,
        .Matches =
            [](std::span<const std::uint8_t> head) {
                // RIFF is a container that other kinds of file use too, so the form name at byte
                // 8, after the 4-byte size, must match as well. A head of fewer than 12 bytes is
                // therefore not recognised.
                return StartsWith(head, "RIFF"sv) && StartsWith(head, "WEBP"sv, 8);
            },
        .Decode = DecodeWebp,
        .Encode = EncodeWebp, // lossless
        .Palette = nullptr,
        .Head = ReadWebpHead,
        .Lossy = false,
        .MayOverwrite = true,
        .Frames = true,
    },
    {
        .Format = PictureFormat::Tiff,
        .Name = "TIFF",
        .CliName = "tiff",
        .Extensions = kTiffExtensions,
        .MimeTypes = kTiffTypes,
        // Classic TIFF (42) and BigTIFF (43) in either byte order.
        .Matches =
            [](std::span<const std::uint8_t> head) {
                // The sv suffix keeps the zero bytes in the signatures. Made from plain literals,
                // the views would end at the first zero, and "MM\0*" would match anything that
                // starts with MM.
                return StartsWith(head, "II*\0"sv) || StartsWith(head, "MM\0*"sv) ||
                       StartsWith(head, "II+\0"sv) || StartsWith(head, "MM\0+"sv);
            },
        .Decode = DecodeTiff,
        .Encode = EncodeTiff,
        .Palette = TiffPalette,
        .Head = ReadTiffHead,
        .Lossy = false,
        .MayOverwrite = true,
        .Frames = true, // pages
    },
};

// Joins what part hands to add, which it may call several times for one row, as ExtensionsOf does
// for "jpg" and "jpeg". The separator goes in front of a text once out holds something, so none
// leads or trails, and an empty list gives an empty string.
template <typename Part>
std::string Joined(std::span<const FormatDescriptor* const> formats, std::string_view separator,
                   Part part) {
    std::string out;
    for (const FormatDescriptor* format : formats) {
        part(*format, [&](std::string_view text) {
            if (!out.empty())
                out += separator;
            out += text;
        });
    }
    return out;
}

} // namespace

std::span<const FormatDescriptor> PictureFormats() {
    return kFormats;
}

// Null for Unknown, which has no row; the functions below test for it.
const FormatDescriptor* Describe(PictureFormat format) {
    for (const FormatDescriptor& row : kFormats) {
        if (row.Format == format)
            return &row;
    }
    return nullptr;
}

// Takes a command-line name or an extension without its dot: "tif" differs from the name "tiff"
// but is found among that row's extensions.
PictureFormat FormatByName(std::string_view name) {
    for (const FormatDescriptor& row : kFormats) {
        if (SameIgnoringCase(name, row.CliName))
            return row.Format;
        for (const std::string_view extension : row.Extensions) {
            if (SameIgnoringCase(name, extension))
                return row.Format;
        }
    }
    return PictureFormat::Unknown;
}

bool Writable(PictureFormat format) {
    const FormatDescriptor* row = Describe(format);
    return row != nullptr && row->Encode != nullptr;
}

// Gives the message only for a known format without an encoder. Unknown gives nullopt as well, so
// an empty result does not mean that Writable holds.
std::optional<std::string> SaveRefusal(PictureFormat format) {
    const FormatDescriptor* row = Describe(format);
    if (row == nullptr || row->Encode != nullptr)
        return std::nullopt;
    return Msg::CannotSaveAs(row->Name);
}

bool MayOverwrite(PictureFormat format) {
    const FormatDescriptor* row = Describe(format);
    return row != nullptr && row->MayOverwrite;
}

std::vector<const FormatDescriptor*> ListedFormats(Listed which) {
    std::vector<const FormatDescriptor*> rows;
    for (const FormatDescriptor& row : kFormats) {
        // With the rows above, Written gives all but JPEG, and NotOverwritten gives JPEG alone.
        const bool listed = which == Listed::All ||
                            (which == Listed::Written && row.Encode != nullptr) ||
                            (which == Listed::NotOverwritten && !row.MayOverwrite);
        if (listed)
            rows.push_back(&row);
    }
    return rows;
}

std::vector<const FormatDescriptor*> WrittenFirst() {
    std::vector<const FormatDescriptor*> listed = ListedFormats(Listed::All);
    // The stable form keeps the table's order within both groups: BMP, PNG, GIF, WebP, TIFF, then
    // JPEG. A plain partition could shuffle them.
    std::stable_partition(listed.begin(), listed.end(),
                          [](const FormatDescriptor* row) { return row->Encode != nullptr; });
    return listed;
}

std::string NamesOf(std::span<const FormatDescriptor* const> formats, std::string_view separator) {
    return Joined(formats, separator, [](const FormatDescriptor& row, auto add) { add(row.Name); });
}

std::string CliNamesOf(std::span<const FormatDescriptor* const> formats,
                       std::string_view separator) {
    return Joined(formats, separator,
                  [](const FormatDescriptor& row, auto add) { add(row.CliName); });
}

std::string ExtensionsOf(std::span<const FormatDescriptor* const> formats, std::string_view prefix,
                         std::string_view separator) {
    return Joined(formats, separator, [&](const FormatDescriptor& row, auto add) {
        // The prefix goes before each extension, not each format: "*." with the separator ";"
        // gives "*.jpg;*.jpeg" for JPEG. The temporary string lasts until add has copied it into
        // the result.
        for (const std::string_view extension : row.Extensions)
            add(std::string(prefix) + std::string(extension));
    });
}

} // namespace rindel
