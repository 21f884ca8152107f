#pragma once

#include "core/Rgb.h"
#include "core/SpecifiedColorTable.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Tables of colours written by other programs, read as colours to keep. Each colour
// becomes a data row of three decimal texts, in the file's order.
namespace rindel {

enum class ColourTableKind {
    ColourFile,   // our own colour file: files/ColourFile
    GimpPalette,  // "GIMP Palette", then "R G B name" lines (.gpl)
    HexList,      // one RRGGBB a line (.hex)
    JascPalette,  // "JASC-PAL", "0100", a count, then "R G B" lines (.pal)
    RiffPalette,  // a Microsoft palette ("RIFF" ... "PAL "): known, but not read
    AdobeTable,   // 256 RGB triples, maybe a count and a transparent index (.act)
    CvatLabelMap, // "name:R,G,B:parts:actions" lines (labelmap.txt)
};

// The kind a file is read as, from its name and its bytes (all of them: an Adobe
// table is told by its size). Signatures in the content come first, then the name;
// anything else is a colour file, so that every colour file read before still is.
ColourTableKind RecogniseColourTable(std::string_view path, std::string_view bytes);

// The colours of bytes read as kind, which is not ColourFile (that is
// ReadColourFile's). A malformed file fails with a message naming path and, for
// the text kinds, the 1-based line.
std::vector<Rgb> ParseColourTable(ColourTableKind kind, std::string_view bytes,
                                  const std::string& path);

// Reads the colours to keep from a file of any text kind we know, recognised by
// content and extension, into table (rows replaced, as ReadColourFile does).
// A colour file is read by ReadColourFile itself, its rules untouched. For the other
// kinds the data rows become the colours, or one empty row when the file has none;
// the header stays, and nothing changes on failure. A file larger than maxBytes, or
// one growing past it while read, is refused.
void ReadColourTable(SpecifiedColorTable& table, const std::string& path, std::uint64_t maxBytes);

} // namespace rindel
