/*
 * Chooses a picture's codec from the rows of PictureFormats() and passes the work on to it. For
 * reading, the signature picks the row, and a path's extension counts only in ContentFormat when
 * no signature matches. For writing, the caller names the format.
 */
#include "formats/Formats.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/Extension.h"
#include "formats/FormatTable.h"

#include <optional>
#include <string>
#include <utility>

namespace rindel {

PictureFormat SniffFormat(std::span<const std::uint8_t> head) {
    for (const FormatDescriptor& row : PictureFormats()) {
        // The first matching row wins, so table order settles any overlap.
        if (row.Matches(head))
            return row.Format;
    }
    return PictureFormat::Unknown;
}

PictureFormat FormatForExtension(std::string_view path) {
    const std::string_view extension = Extension(path);
    for (const FormatDescriptor& row : PictureFormats()) {
        for (const std::string_view name : row.Extensions) {
            if (SameIgnoringCase(extension, name))
                return row.Format;
        }
    }
    return PictureFormat::Unknown;
}

PictureFormat ContentFormat(std::span<const std::uint8_t> head, std::string_view path) {
    const PictureFormat format = SniffFormat(head);
    if (format != PictureFormat::Unknown)
        return format;
    const PictureFormat named = FormatForExtension(path);
    // Without a signature, "a.png" is refused, while "a.bmp" and "a.xyz" both go on as BMP.
    if (named != PictureFormat::Unknown && named != PictureFormat::Bmp)
        throw Error(head.empty() ? Msg::EmptyPicture() : Msg::UnknownPictureContent());
    return PictureFormat::Bmp;
}

DecodedPicture DecodePicture(std::span<const std::uint8_t> file, std::size_t maxImageBytes) {
    if (file.empty())
        throw Error(Msg::EmptyPicture());
    // Describe gives null for Unknown, so unlike in ContentFormat, unrecognised bytes are refused
    // here.
    if (const FormatDescriptor* row = Describe(SniffFormat(file)))
        return row->Decode(file, maxImageBytes);
    throw Error(Msg::UnknownPictureContent());
}

std::vector<std::uint8_t> EncodePicture(const Bitmap& picture, PictureFormat format) {
    // This must precede the call through row->Encode, which is null for formats that are only
    // read.
    if (std::optional<std::string> refusal = SaveRefusal(format))
        throw Error(std::move(*refusal));
    if (const FormatDescriptor* row = Describe(format))
        return row->Encode(picture);
    throw Error(Msg::UnknownPictureContent());
}

} // namespace rindel
