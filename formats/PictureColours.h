#pragma once

#include "core/Bitmap.h"
#include "core/Rgb.h"
#include "core/SpecifiedColorTable.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A picture as a table of colours to keep.
namespace rindel {

// More colours than this are refused: a photograph is no table of colours to keep.
inline constexpr std::size_t kMaxPictureColours = 65536;

// The picture's colours: its file's palette in the file's order when it has one (a
// palette PNG's PLTE, a GIF's global table or else its first frame's (less the entry
// that frame shows as transparent and the repeats padding the table's end), a 1-, 2-, 4- or
// 8-bit BMP's colour table as long as biClrUsed or the depth says, a palette TIFF's
// colormap), else its distinct colours in the order first met, rows from the top, fully
// transparent pixels unseen. The file is decoded first, with the decoders' checks and
// messages, so that a file the window would refuse gives no colours either.
std::vector<Rgb> PictureColours(std::span<const std::uint8_t> file,
                                std::size_t maxImageBytes = kMaxPixelImageBytes);

// A file of colours to keep, as both programs read it. A file whose first bytes carry a
// picture format's signature gives the picture's colours, as decimal texts; any other
// is a text table of colours (ReadColourTable), refused above maxBytes. The table is
// replaced only when the read succeeds; a picture of no colour (every pixel transparent)
// leaves one empty data row, as a text table of none does.
void ReadKeptColours(SpecifiedColorTable& table, const std::string& path, std::uint64_t maxBytes);

} // namespace rindel
