#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace rindel {

enum class RowOrder { BottomUp, TopDown };
enum class HeaderForm { Info, Core };

// What the file a picture was read from said about itself. Nothing in the pixel
// work reads it; it is reported by tools and carried into the written header.
struct BmpSource {
    std::uint32_t HeaderSize = 0; // 0: not read from a file
    std::uint16_t FileBitsPerPixel = 0;
    std::uint32_t Compression = 0;
    std::int32_t XPelsPerMeter = 0;
    std::int32_t YPelsPerMeter = 0;
};

// Largest pixel image a picture may have: 24-bit rows over 2 GiB are refused.
inline constexpr std::size_t kMaxPixelImageBytes = std::size_t{1} << 31;

// The picture: a value whose 24-bit rows are shared between copies until one of
// them is written through PixelRow (copy on write).
class Bitmap {
public:
    Bitmap() = default;

    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    // Every pixel image is held at 24 bits per pixel, whatever the file's depth.
    std::uint16_t BitsPerPixel() const { return 24; }
    RowOrder Order() const { return m_order; }
    HeaderForm Form() const { return m_form; }
    const BmpSource& Source() const { return m_source; }
    bool IsEmpty() const { return m_image == nullptr; }
    // Bytes per row, padded to a multiple of 4.
    std::size_t Stride() const { return StrideFor(m_width); }
    static std::size_t StrideFor(std::int32_t width) {
        return ((static_cast<std::size_t>(width) * 24 + 31) / 32) * 4;
    }

    // Row y counted from the top. The writable form gives this bitmap its own
    // pixel image first if it shares one. The row is valid until the bitmap
    // next takes part in TakeCopy, MakeBlank or a read.
    std::uint8_t* PixelRow(std::int32_t y);
    const std::uint8_t* PixelRow(std::int32_t y) const;

    void TakeCopy(const Bitmap& source) { *this = source; }
    // Makes this picture an unshared copy of source, writing into its own pixel image
    // (and alpha plane) when that is of the same size and shared with no other
    // picture, so that a huge picture copied again takes no new memory.
    void CopyPixelsFrom(const Bitmap& source);
    // Makes this picture of source's size, order, header and alpha with a pixel image of
    // its own, kept on the same terms as CopyPixelsFrom, for a caller that writes every
    // row itself: the colour bytes are left as they were (zero in a new image).
    void TakeShapeOf(const Bitmap& source);
    // A white picture, rows bottom-up; empty when either size is 0 or below,
    // while Width and Height still report the values given.
    void MakeBlank(std::int32_t width, std::int32_t height);

    // For decoders: a black picture (all bytes 0) whose rows are stored in file
    // order; fails with the bad-bitmap message when the sizes are not positive or the
    // image would exceed maxImageBytes, and with std::bad_alloc when memory runs out.
    // Untouched pages of a large image cost no memory.
    static Bitmap CreateBlack(std::int32_t width, std::int32_t height, RowOrder order,
                              HeaderForm form, const BmpSource& source,
                              std::size_t maxImageBytes = kMaxPixelImageBytes);
    // The i-th row as stored in the file (0 is the first row in the file).
    std::uint8_t* StoredRow(std::int32_t i);
    const std::uint8_t* StoredRow(std::int32_t i) const;
    // The whole pixel image in file order, Stride() * Height() bytes.
    std::uint8_t* ImageData();
    const std::uint8_t* ImageData() const;
    std::size_t ImageBytes() const {
        return IsEmpty() ? 0 : Stride() * static_cast<std::size_t>(m_height);
    }

    // The optional alpha plane: one byte a pixel (0 transparent, 255 opaque), Width()
    // bytes a row, rows in the same order as the colour rows, shared between copies
    // as they are. A picture without one is opaque.
    bool HasAlpha() const { return m_alpha != nullptr; }
    // Gives a picture that has pixels an alpha plane with every byte set to value;
    // fails with std::bad_alloc when memory runs out.
    void AddAlpha(std::uint8_t value = 255);
    void DropAlpha() { m_alpha.reset(); }
    // Row y counted from the top, as PixelRow; only while HasAlpha().
    std::uint8_t* AlphaRow(std::int32_t y);
    const std::uint8_t* AlphaRow(std::int32_t y) const;
    // The i-th alpha row in file order, as StoredRow.
    std::uint8_t* StoredAlphaRow(std::int32_t i);
    const std::uint8_t* StoredAlphaRow(std::int32_t i) const;

private:
    class PixelImage;
    void Unshare();
    std::int32_t StoredIndex(std::int32_t y) const;

    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    RowOrder m_order = RowOrder::BottomUp;
    HeaderForm m_form = HeaderForm::Info;
    BmpSource m_source;
    std::shared_ptr<PixelImage> m_image;
    std::shared_ptr<PixelImage> m_alpha;
};

// Whether the two hold the same pixels and the same alpha. One with an alpha plane is
// never the same as one without, whatever its values: it is not written the same. Rows
// the two share are the same at no cost.
bool SamePicture(const Bitmap& a, const Bitmap& b);

} // namespace rindel
