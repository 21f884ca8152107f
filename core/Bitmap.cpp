#include "core/Bitmap.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/ParallelFor.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <sys/mman.h>

// Under AddressSanitizer every image comes from the allocator, which guards its ends.
#if defined(__SANITIZE_ADDRESS__)
#define RINDEL_MAP_LARGE_IMAGES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested rather than joined with &&, because a compiler without __has_feature could not parse the
// call even behind a defined test.
#define RINDEL_MAP_LARGE_IMAGES 0
#endif
#endif
#ifndef RINDEL_MAP_LARGE_IMAGES
// Tested by an ordinary if in the constructor, so both ways of allocating are compiled in every
// build.
#define RINDEL_MAP_LARGE_IMAGES 1
#endif

namespace rindel {

namespace {

// A huge image is copied in bands on every core: one thread alone neither fills the
// memory bus nor takes the page faults of a new image as fast.
constexpr std::size_t kCopyBand = std::size_t{8} << 20;

void CopyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
    const std::size_t bands = (bytes + kCopyBand - 1) / kCopyBand;
    if (bands < 4) {
        std::memcpy(to, from, bytes);
        return;
    }
    ParallelFor(bands, 0, [&](std::size_t band) {
        const std::size_t first = band * kCopyBand;
        std::memcpy(to + first, from + first, std::min(kCopyBand, bytes - first));
    });
}

} // namespace

// Pixel images come zeroed from the system, so a picture whose file supplies only
// some rows costs memory for those rows only. Large ones are mapped directly and
// asked for huge pages: a 4000 x 3000 picture then takes a few dozen page faults
// instead of thousands. Eight bytes of slack let the fill loops load a whole word
// at the last pixel.
class Bitmap::PixelImage {
public:
    static constexpr std::size_t kSlack = 8;

    explicit PixelImage(std::size_t bytes) : m_bytes(bytes) {
        if (RINDEL_MAP_LARGE_IMAGES && bytes + kSlack >= kMappedFrom) {
            m_mapped = RoundUp(bytes + kSlack + kHugePage, kHugePage);
            void* base = ::mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (base == MAP_FAILED)
                throw std::bad_alloc(); // memory ran out: the picture itself may be fine
            m_base = base;
            m_data = reinterpret_cast<std::uint8_t*>(
                RoundUp(reinterpret_cast<std::uintptr_t>(base), kHugePage));
            ::madvise(m_data, RoundUp(bytes + kSlack, kHugePage), MADV_HUGEPAGE);
        } else {
            m_data = static_cast<std::uint8_t*>(std::calloc(bytes + kSlack, 1));
            if (!m_data)
                throw std::bad_alloc();
            m_base = m_data;
        }
    }
    PixelImage(const PixelImage& other) : PixelImage(other.m_bytes) {
        CopyBytes(m_data, other.m_data, m_bytes);
    }
    PixelImage& operator=(const PixelImage&) = delete;
    ~PixelImage() {
        if (m_mapped)
            ::munmap(m_base, m_mapped);
        else
            std::free(m_base);
    }

    std::uint8_t* Data() { return m_data; }
    std::size_t Bytes() const { return m_bytes; }

private:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    static constexpr std::size_t kMappedFrom = std::size_t{8} << 20;
    static constexpr std::size_t RoundUp(std::size_t value, std::size_t unit) {
        // Rounds up to a multiple of unit: 5 with unit 4 gives 8, and 8 stays 8.
        return (value + unit - 1) / unit * unit;
    }

    std::size_t m_bytes;
    // Zero means the buffer came from calloc; the destructor chooses between munmap and free by
    // it.
    std::size_t m_mapped = 0;
    void* m_base = nullptr;
    std::uint8_t* m_data = nullptr;
};

Bitmap Bitmap::CreateBlack(std::int32_t width, std::int32_t height, RowOrder order, HeaderForm form,
                           const BmpSource& source, std::size_t maxImageBytes) {
    if (width <= 0 || height <= 0)
        throw Error(Msg::BadBitmap());
    const std::size_t stride = StrideFor(width);
    // Dividing avoids overflow in stride * height. With a limit of 100 and 30 rows the quotient is
    // 3, so a stride of 4 (120 bytes) is refused. Once this passes, the product below fits.
    if (stride > maxImageBytes / static_cast<std::size_t>(height))
        throw Error(Msg::BadBitmap());
    Bitmap picture;
    picture.m_image = std::make_shared<PixelImage>(stride * static_cast<std::size_t>(height));
    picture.m_width = width;
    picture.m_height = height;
    picture.m_order = order;
    picture.m_form = form;
    picture.m_source = source;
    return picture;
}

std::int32_t Bitmap::StoredIndex(std::int32_t y) const {
    if (IsEmpty() || y < 0 || y >= m_height)
        throw Error(Msg::ScanLineRange());
    // With 3 rows stored bottom up, y 0 is stored row 2 and y 2 is stored row 0.
    return m_order == RowOrder::BottomUp ? m_height - 1 - y : y;
}

// Copies the whole image even if one row is to be written; costs only a count test when nobody
// shares it.
void Bitmap::Unshare() {
    if (m_image && m_image.use_count() > 1)
        m_image = std::make_shared<PixelImage>(*m_image);
}

std::uint8_t* Bitmap::PixelRow(std::int32_t y) {
    return StoredRow(StoredIndex(y));
}

const std::uint8_t* Bitmap::PixelRow(std::int32_t y) const {
    return StoredRow(StoredIndex(y));
}

std::uint8_t* Bitmap::StoredRow(std::int32_t i) {
    if (IsEmpty() || i < 0 || i >= m_height)
        throw Error(Msg::ScanLineRange());
    // ImageData may replace the buffer here, so a pointer taken earlier from a const accessor can
    // still point at the old, shared one.
    return ImageData() + static_cast<std::size_t>(i) * Stride();
}

const std::uint8_t* Bitmap::StoredRow(std::int32_t i) const {
    if (IsEmpty() || i < 0 || i >= m_height)
        throw Error(Msg::ScanLineRange());
    return ImageData() + static_cast<std::size_t>(i) * Stride();
}

std::uint8_t* Bitmap::ImageData() {
    if (IsEmpty())
        return nullptr;
    Unshare();
    return m_image->Data();
}

const std::uint8_t* Bitmap::ImageData() const {
    return IsEmpty() ? nullptr : m_image->Data();
}

namespace {

// Only an image that no other picture holds may be written over for another picture.
template <typename Image>
bool Reusable(const std::shared_ptr<Image>& own, const std::shared_ptr<Image>& from) {
    return own && from && own != from && own.use_count() == 1 && own->Bytes() == from->Bytes();
}

} // namespace

void Bitmap::CopyPixelsFrom(const Bitmap& source) {
    if (!Reusable(m_image, source.m_image)) {
        *this = source;
        ImageData(); // unshared now, as PixelRow would
        if (m_alpha)
            StoredAlphaRow(0);
        return;
    }
    CopyBytes(m_image->Data(), source.m_image->Data(), m_image->Bytes());
    TakeShapeOf(source);
}

void Bitmap::TakeShapeOf(const Bitmap& source) {
    if (this == &source) {
        ImageData();
        if (m_alpha)
            StoredAlphaRow(0);
        return;
    }
    if (source.IsEmpty()) {
        *this = source;
        return;
    }
    // Both images are had before anything changes, so that running out of memory leaves
    // this picture as it was.
    std::shared_ptr<PixelImage> image = Reusable(m_image, source.m_image)
                                            ? m_image
                                            : std::make_shared<PixelImage>(source.m_image->Bytes());
    std::shared_ptr<PixelImage> alpha;
    if (Reusable(m_alpha, source.m_alpha)) {
        alpha = m_alpha;
        CopyBytes(alpha->Data(), source.m_alpha->Data(), alpha->Bytes());
    } else if (source.m_alpha) {
        alpha = std::make_shared<PixelImage>(*source.m_alpha);
    }
    m_image = std::move(image);
    m_alpha = std::move(alpha);
    m_width = source.m_width;
    m_height = source.m_height;
    m_order = source.m_order;
    m_form = source.m_form;
    m_source = source.m_source;
}

void Bitmap::AddAlpha(std::uint8_t value) {
    if (IsEmpty())
        throw Error(Msg::ScanLineRange());
    const std::size_t bytes =
        static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
    // One byte a pixel with no row padding. The new plane is already zero, so only other values
    // need filling, and an existing plane is replaced only once this one is complete.
    auto alpha = std::make_shared<PixelImage>(bytes);
    if (value != 0)
        std::memset(alpha->Data(), value, bytes);
    m_alpha = std::move(alpha);
}

std::uint8_t* Bitmap::AlphaRow(std::int32_t y) {
    return StoredAlphaRow(StoredIndex(y));
}

const std::uint8_t* Bitmap::AlphaRow(std::int32_t y) const {
    return StoredAlphaRow(StoredIndex(y));
}

std::uint8_t* Bitmap::StoredAlphaRow(std::int32_t i) {
    if (!m_alpha || i < 0 || i >= m_height)
        throw Error(Msg::ScanLineRange());
    // Alpha has its own count: writing it leaves shared pixels shared.
    if (m_alpha.use_count() > 1)
        m_alpha = std::make_shared<PixelImage>(*m_alpha);
    return m_alpha->Data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(m_width);
}

const std::uint8_t* Bitmap::StoredAlphaRow(std::int32_t i) const {
    if (!m_alpha || i < 0 || i >= m_height)
        throw Error(Msg::ScanLineRange());
    return m_alpha->Data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(m_width);
}

void Bitmap::MakeBlank(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) {
        *this = Bitmap();
        // The requested size is remembered although no image stands behind it.
        m_width = width;
        m_height = height;
        return;
    }
    Bitmap blank = CreateBlack(width, height, RowOrder::BottomUp, HeaderForm::Info, BmpSource{});
    // All bytes 0xFF make white. The image was just created and has no other owner, so it is
    // written directly.
    std::memset(blank.m_image->Data(), 0xFF, blank.ImageBytes());
    *this = std::move(blank);
}

bool SamePicture(const Bitmap& a, const Bitmap& b) {
    if (a.IsEmpty() || b.IsEmpty())
        return a.IsEmpty() == b.IsEmpty();
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.HasAlpha() != b.HasAlpha())
        return false;
    // Row by row, the padding left out: it is no pixel, and rows of either order compare.
    const auto width = static_cast<std::size_t>(a.Width());
    const bool sameOrder = a.Order() == b.Order();
    if (!(sameOrder && a.ImageData() == b.ImageData()))
        for (std::int32_t y = 0; y < a.Height(); ++y)
            if (std::memcmp(a.PixelRow(y), b.PixelRow(y), 3 * width) != 0)
                return false;
    if (a.HasAlpha() && !(sameOrder && a.StoredAlphaRow(0) == b.StoredAlphaRow(0)))
        for (std::int32_t y = 0; y < a.Height(); ++y)
            if (std::memcmp(a.AlphaRow(y), b.AlphaRow(y), width) != 0)
                return false;
    return true;
}

} // namespace rindel
