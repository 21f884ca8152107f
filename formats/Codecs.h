#pragma once

#include "core/Bitmap.h"
#include "core/Rgb.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Each format's own decoder, encoder, palette and header readers and the types they
// share: what the rows of FormatTable point to. The dispatch over the rows is Formats.h's.
namespace rindel {

class ReadOnlyFile;
struct PictureHead;

enum class PictureFormat { Bmp, Png, Jpeg, Gif, Webp, Tiff, Unknown };

// A decoded file: its picture (top-down or as the format stores it), the format it was
// read as, and how many frames the file holds (only the first is decoded).
struct DecodedPicture {
    Bitmap picture;
    PictureFormat format = PictureFormat::Unknown;
    int frames = 1;
    // What the file spends on a pixel, as tools report it (the picture is 24-bit).
    int bitsPerPixel = 0;
};

// One decoder and encoder per format, each in its own file (PngFile, JpegFile, ...),
// found through the format's row in FormatTable. A decoder checks the picture's 24-bit rows against
// maxImageBytes before it allocates them.
DecodedPicture DecodePng(std::span<const std::uint8_t> file, std::size_t maxImageBytes);
DecodedPicture DecodeJpeg(std::span<const std::uint8_t> file, std::size_t maxImageBytes);
DecodedPicture DecodeGif(std::span<const std::uint8_t> file, std::size_t maxImageBytes);
DecodedPicture DecodeWebp(std::span<const std::uint8_t> file, std::size_t maxImageBytes);
DecodedPicture DecodeTiff(std::span<const std::uint8_t> file, std::size_t maxImageBytes);

std::vector<std::uint8_t> EncodePng(const Bitmap& picture);
// A palette PNG whose PLTE is palette in its order, a repeated colour kept at its first
// place, and whose pixels are their colours' indices: what tools that read a class from
// an index expect. Fully transparent pixels take one more entry, black with tRNS alpha 0,
// after the palette's. Error when a pixel's colour is not in the palette, a pixel is
// partly transparent, or the entries would be more than 256.
std::vector<std::uint8_t> EncodePngIndexed(const Bitmap& picture, std::span<const Rgb> palette);
// The indices EncodePngIndexed writes, with its failures: one a pixel, rows from the
// top, into colours (palette's, a repeated colour once, then black for the fully
// transparent pixels when there are some).
struct IndexedColours {
    std::vector<Rgb> colours;
    std::vector<std::uint8_t> indices;
};
IndexedColours IndexColours(const Bitmap& picture, std::span<const Rgb> palette);
std::vector<std::uint8_t> EncodeGif(const Bitmap& picture);
std::vector<std::uint8_t> EncodeWebp(const Bitmap& picture);
std::vector<std::uint8_t> EncodeTiff(const Bitmap& picture);

// The colour table a file holds, in its order, empty when it has none: a 1-, 2-, 4- or
// 8-bit BMP's as long as biClrUsed or the depth says, a palette PNG's PLTE, a GIF's
// global table or else its first frame's, a palette TIFF's colormap at 8 bits as its
// decoder reads it. The format's bad-picture message when the table cannot be read.
std::vector<Rgb> BmpFilePalette(std::span<const std::uint8_t> file, std::size_t maxImageBytes);
std::vector<Rgb> PngPalette(std::span<const std::uint8_t> file);
std::vector<Rgb> GifPalette(std::span<const std::uint8_t> file);
std::vector<Rgb> TiffPalette(std::span<const std::uint8_t> file, std::size_t maxImageBytes);

// Each format's headers, as ReadPictureHead (PictureHead.h) reads them for a file of that
// content.
PictureHead ReadBmpHead(const ReadOnlyFile& file);
PictureHead ReadPngHead(const ReadOnlyFile& file);
PictureHead ReadJpegHead(const ReadOnlyFile& file);
PictureHead ReadGifHead(const ReadOnlyFile& file);
PictureHead ReadWebpHead(const ReadOnlyFile& file);
PictureHead ReadTiffHead(const ReadOnlyFile& file);

} // namespace rindel
