/*
 * Checks NumPy arrays and copies pixels between them and bitmaps: interleaved RGB or RGBA in the
 * array, BGR rows with a separate alpha plane in the Bitmap. CheckImage has to accept an array
 * before its pointer and shape reach ToBitmap or FromBitmap, because both find a row at y * width
 * * channels and know no other stride. The two split the height into bands through ForRowBands,
 * and a row then goes to the SSSE3 or the scalar converter, as the processor allows. Bands never
 * share a row, so the threads need no lock between them.
 */
#include "ArrayPicture.h"

#include "core/ParallelFor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <immintrin.h>

namespace rindel::python {

namespace {

// Written as Python prints a tuple, so one dimension keeps its trailing comma: "(5,)", but "(4,
// 5)".
std::string ShapeText(const py::array& image) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < image.ndim(); ++i)
        text += (i ? ", " : "") + std::to_string(image.shape(i));
    return text + (image.ndim() == 1 ? ",)" : ")");
}

// The rows' conversions, RGB(A) to the pictures' BGR and alpha plane and back. With
// SSSE3 one shuffle turns five pixels (four with alpha); each step reads and writes 16
// bytes, so it stops while a whole step still fits and the scalar loop ends the row.
void ToBgrScalar(const std::uint8_t* from, std::uint8_t* bgr, std::uint8_t* alpha,
                 std::size_t begin, std::size_t width) {
    // The alpha pointer also sets the source's pixel size: a four-channel row passed with a null
    // alpha would be read in steps of three bytes and come out scrambled.
    const std::size_t channels = alpha ? 4 : 3;
    for (std::size_t x = begin; x < width; ++x) {
        const std::uint8_t* pixel = from + x * channels;
        bgr[3 * x] = pixel[2];
        bgr[3 * x + 1] = pixel[1];
        bgr[3 * x + 2] = pixel[0];
        if (alpha)
            alpha[x] = pixel[3];
    }
}

// Here channels is passed apart from alpha, since a four-channel target may have no alpha plane to
// read; its fourth byte is then 255, opaque.
void FromBgrScalar(const std::uint8_t* bgr, const std::uint8_t* alpha, std::uint8_t* to,
                   std::size_t channels, std::size_t begin, std::size_t width) {
    for (std::size_t x = begin; x < width; ++x) {
        std::uint8_t* pixel = to + x * channels;
        pixel[0] = bgr[3 * x + 2];
        pixel[1] = bgr[3 * x + 1];
        pixel[2] = bgr[3 * x];
        if (channels == 4)
            pixel[3] = alpha ? alpha[x] : 255;
    }
}

__attribute__((target("ssse3"))) void ToBgrSsse3(const std::uint8_t* from, std::uint8_t* bgr,
                                                 std::uint8_t* alpha, std::size_t width) {
    std::size_t x = 0;
    // Sixteen bytes are five pixels and one byte of the sixth, so six pixels must remain: 18 bytes
    // hold a step, 15 would not. With width 10 the step at x = 0 runs, the one at x = 5 does not
    // (11 > 10), and the scalar loop does pixels 5 to 9. The stray sixteenth byte lands in pixel x
    // + 5 and is overwritten by whatever converts that pixel next.
    if (!alpha) {
        const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
        for (; x + 6 <= width; x += 5)
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(bgr + 3 * x),
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * x)),
                                 swap));
    } else {
        // Gathers the colours of four pixels in the low 12 bytes and their alphas in the top four.
        const __m128i split = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 3, 7, 11, 15);
        // The load takes exactly four pixels, but the store puts 16 bytes where only 12 are
        // colours, so the bound of six pixels comes from bgr. The four alpha bytes that spill into
        // the next pixels are overwritten by the next step or the scalar loop, which is why rows
        // must be converted left to right.
        for (; x + 6 <= width; x += 4) {
            const __m128i v = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * x)), split);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr + 3 * x), v);
            // Moves the four alphas down to the low 32 bits, from where memcpy stores them in
            // pixel order at any alignment.
            const int a = _mm_cvtsi128_si32(_mm_srli_si128(v, 12));
            std::memcpy(alpha + x, &a, 4);
        }
    }
    ToBgrScalar(from, bgr, alpha, x, width);
}

__attribute__((target("ssse3"))) void FromBgrSsse3(const std::uint8_t* bgr,
                                                   const std::uint8_t* alpha, std::uint8_t* to,
                                                   std::size_t channels, std::size_t width) {
    std::size_t x = 0;
    if (channels == 3) {
        const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
        for (; x + 6 <= width; x += 5)
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(to + 3 * x),
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * x)),
                                 swap));
    } else {
        // An index with its top bit set, as -128 has, makes the shuffle write zero. The colours
        // thus leave each fourth byte zero, alphas fills only those bytes, and an OR joins the
        // two.
        const __m128i colours =
            _mm_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128);
        const __m128i alphas = _mm_setr_epi8(-128, -128, -128, 0, -128, -128, -128, 1, -128, -128,
                                             -128, 2, -128, -128, -128, 3);
        // In little-endian order the 0xFF is the fourth byte of each pixel, the same 255 the
        // scalar loop writes.
        const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        // Now the load sets the bound: it reads 16 bytes of bgr though 12 are used, while the
        // store covers exactly four target pixels.
        for (; x + 6 <= width; x += 4) {
            const __m128i v = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * x)), colours);
            __m128i a = opaque;
            if (alpha) {
                int four;
                std::memcpy(&four, alpha + x, 4);
                a = _mm_shuffle_epi8(_mm_cvtsi32_si128(four), alphas);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * x), _mm_or_si128(v, a));
        }
    }
    FromBgrScalar(bgr, alpha, to, channels, x, width);
}

// Asked once and kept. The functions marked for ssse3 may be called only when this is true;
// elsewhere their instructions would fault.
bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// Bands of rows, each a few hundred KB, shared among threads.
constexpr std::size_t kBandPixels = 1 << 16;

template <typename Work>
void ForRowBands(const ImageShape& shape, std::size_t threads, const Work& work) {
    // Width is the divisor and must not be zero. Width 1000 gives 65 rows a band, and height 200
    // then makes 4 bands, the last holding rows 195 to 199. A row wider than kBandPixels would
    // give 0 rows, hence the minimum of 1.
    const std::size_t rows = std::max<std::size_t>(1, kBandPixels / shape.width);
    const std::size_t bands = (shape.height + rows - 1) / rows;
    ParallelFor(bands, bands > 1 ? threads : 1, [&](std::size_t band) {
        const std::size_t first = band * rows;
        work(first, std::min(shape.height, first + rows));
    });
}

} // namespace

ImageShape CheckImage(const py::array& image, const char* name, bool writable) {
    // Compared by kind and size: an array made elsewhere (unpickled, a view) holds a
    // dtype object of its own.
    if (image.dtype().kind() != 'u' || image.dtype().itemsize() != 1)
        throw py::type_error(std::string(name) + " must be an array of uint8, not " +
                             std::string(py::str(image.dtype())));
    // The number of dimensions is tested first, as shape(2) exists only when there are three.
    if (image.ndim() != 3 || (image.shape(2) != 3 && image.shape(2) != 4))
        throw py::value_error(std::string(name) +
                              " must have the shape (height, width, 3) or (height, width, 4), "
                              "not " +
                              ShapeText(image));
    if (!(image.flags() & py::array::c_style))
        throw py::value_error(std::string(name) +
                              " must be C-contiguous (numpy.ascontiguousarray)");
    if (writable && !image.writeable())
        throw py::value_error(std::string(name) + " must be writable");
    return {static_cast<std::size_t>(image.shape(0)), static_cast<std::size_t>(image.shape(1)),
            static_cast<std::size_t>(image.shape(2))};
}

py::array AsImage(const py::handle& image, const char* name, bool writable) {
    if (!py::isinstance<py::array>(image))
        throw py::type_error(std::string(name) + " must be a numpy.ndarray, not " +
                             std::string(py::str(py::type::of(image).attr("__name__"))));
    // Takes a reference of its own, so the returned array keeps the pixels alive for as long as
    // the caller holds it.
    py::array array = py::reinterpret_borrow<py::array>(image);
    CheckImage(array, name, writable);
    return array;
}

Bitmap ToBitmap(const std::uint8_t* pixels, const ImageShape& shape, std::size_t threads) {
    // Bitmap counts its sides in int32, and the casts below rely on this check. Throwing without
    // the GIL works because value_error is a plain C++ exception until pybind11 translates it.
    if (shape.width > INT32_MAX || shape.height > INT32_MAX)
        throw py::value_error("the image is too large");
    Bitmap picture = Bitmap::CreateBlack(static_cast<std::int32_t>(shape.width),
                                         static_cast<std::int32_t>(shape.height), RowOrder::TopDown,
                                         HeaderForm::Info, BmpSource{});
    // The alpha plane is added before the bands start, so that the threads find it in place and
    // only fill in rows.
    const bool alpha = shape.channels == 4;
    if (alpha)
        picture.AddAlpha();
    ForRowBands(shape, threads, [&](std::size_t first, std::size_t end) {
        for (std::size_t y = first; y < end; ++y) {
            const std::uint8_t* from = pixels + y * shape.width * shape.channels;
            std::uint8_t* bgr = picture.PixelRow(static_cast<std::int32_t>(y));
            std::uint8_t* a = alpha ? picture.AlphaRow(static_cast<std::int32_t>(y)) : nullptr;
            if (HasSsse3())
                ToBgrSsse3(from, bgr, a, shape.width);
            else
                ToBgrScalar(from, bgr, a, 0, shape.width);
        }
    });
    return picture;
}

// Height and width are taken from shape alone, so picture must have at least those sides. A
// picture without alpha written to four channels comes out opaque, and alpha is dropped for three.
void FromBitmap(const Bitmap& picture, std::uint8_t* pixels, const ImageShape& shape,
                std::size_t threads) {
    const bool alpha = shape.channels == 4;
    ForRowBands(shape, threads, [&](std::size_t first, std::size_t end) {
        for (std::size_t y = first; y < end; ++y) {
            std::uint8_t* to = pixels + y * shape.width * shape.channels;
            const std::uint8_t* bgr = picture.PixelRow(static_cast<std::int32_t>(y));
            const std::uint8_t* a = alpha && picture.HasAlpha()
                                        ? picture.AlphaRow(static_cast<std::int32_t>(y))
                                        : nullptr;
            if (HasSsse3())
                FromBgrSsse3(bgr, a, to, shape.channels, shape.width);
            else
                FromBgrScalar(bgr, a, to, shape.channels, 0, shape.width);
        }
    });
}

py::array_t<std::uint8_t> NewImage(const ImageShape& shape) {
    return py::array_t<std::uint8_t>({static_cast<py::ssize_t>(shape.height),
                                      static_cast<py::ssize_t>(shape.width),
                                      static_cast<py::ssize_t>(shape.channels)});
}

} // namespace rindel::python
