#pragma once

#include "formats/Codecs.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Everything the programs know of each picture format, in one row per format. The
// sniffing, the decoders' and encoders' dispatch, the palette readers, the refusals, the
// dialogs' filters, rindel-cli's names and the lists its help and messages give all come
// from these rows, so that a format is added by adding its row (and its codec).
namespace rindel {

class ReadOnlyFile;

struct FormatDescriptor {
    PictureFormat Format;
    // As users know it: the dialogs, the batch list and the messages show it ("WebP").
    std::string_view Name;
    // As rindel-cli calls it: its help and info's format column ("tiff").
    std::string_view CliName;
    // Its file names' extensions, lower case, without the dot; the first is the one a
    // name without one gets.
    std::span<const std::string_view> Extensions;
    // The types a desktop offers its files to Rindel by.
    std::span<const std::string_view> MimeTypes;
    // Whether the first bytes of a file carry its signature (12 are enough).
    bool (*Matches)(std::span<const std::uint8_t> head);
    // A decoder checks the picture's 24-bit rows against maxImageBytes before it
    // allocates them.
    DecodedPicture (*Decode)(std::span<const std::uint8_t> file, std::size_t maxImageBytes);
    // Null: the format is read, never written.
    std::vector<std::uint8_t> (*Encode)(const Bitmap& picture);
    // The colour table a file holds, in its order, empty when it has none. Null: the
    // format has no colour table.
    std::vector<Rgb> (*Palette)(std::span<const std::uint8_t> file, std::size_t maxImageBytes);
    // What its headers say, read without a pixel decoded (ReadPictureHead).
    PictureHead (*Head)(const ReadOnlyFile& file);
    // Its pixels are not the colours written: kept colours would not survive a save,
    // so it is never written.
    bool Lossy;
    // A file read as it may be replaced by its result (its frames permitting).
    bool MayOverwrite;
    // A file may hold several frames, of which only the first is read.
    bool Frames;
};

// Every format read, in the order lists name them: BMP, PNG, JPEG, GIF, WebP, TIFF.
std::span<const FormatDescriptor> PictureFormats();
// The row of format; null for PictureFormat::Unknown.
const FormatDescriptor* Describe(PictureFormat format);

// The format a name given on rindel-cli's command line means: its CLI name or one of its
// extensions, in any case ("png", "TIF"); Unknown for any other name.
PictureFormat FormatByName(std::string_view name);

// Whether a picture can be written in format.
bool Writable(PictureFormat format);
// Why a picture is not written in format, for a format that is only read; none for one
// that is written and for Unknown, whose refusal each caller words itself.
std::optional<std::string> SaveRefusal(PictureFormat format);
// Whether a file read as format may be replaced by its result; Unknown may not.
bool MayOverwrite(PictureFormat format);

// The formats lists name, each list in the table's order: every format, those written,
// or those whose files are never written over.
enum class Listed { All, Written, NotOverwritten };
std::vector<const FormatDescriptor*> ListedFormats(Listed which);
// Every format, those written first: the order the window's lists have always had.
std::vector<const FormatDescriptor*> WrittenFirst();

// Their names joined by separator ("BMP, PNG, JPEG").
std::string NamesOf(std::span<const FormatDescriptor* const> formats, std::string_view separator);
// Their CLI names joined by separator ("bmp png gif").
std::string CliNamesOf(std::span<const FormatDescriptor* const> formats,
                       std::string_view separator);
// Every extension of theirs, each after prefix, joined by separator (".tif .tiff",
// "*.jpg *.jpeg").
std::string ExtensionsOf(std::span<const FormatDescriptor* const> formats, std::string_view prefix,
                         std::string_view separator);

} // namespace rindel
