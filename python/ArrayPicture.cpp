#include "ArrayPicture.h"

#include "core/ParallelFor.h"

#include <algorithm>
#include <string>

namespace rindel::python {

namespace {

std::string ShapeText(const py::array& image) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < image.ndim(); ++i)
        text += (i ? ", " : "") + std::to_string(image.shape(i));
    return text + (image.ndim() == 1 ? ",)" : ")");
}

// Bands of rows, each a few hundred KB, shared among threads.
constexpr std::size_t kBandPixels = 1 << 16;

template <typename Work>
void ForRowBands(const ImageShape& shape, std::size_t threads, const Work& work) {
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
    py::array array = py::reinterpret_borrow<py::array>(image);
    CheckImage(array, name, writable);
    return array;
}

Bitmap ToBitmap(const std::uint8_t* pixels, const ImageShape& shape, std::size_t threads) {
    if (shape.width > INT32_MAX || shape.height > INT32_MAX)
        throw py::value_error("the image is too large");
    Bitmap picture = Bitmap::CreateBlack(static_cast<std::int32_t>(shape.width),
                                         static_cast<std::int32_t>(shape.height), RowOrder::TopDown,
                                         HeaderForm::Info, BmpSource{});
    const bool alpha = shape.channels == 4;
    if (alpha)
        picture.AddAlpha();
    ForRowBands(shape, threads, [&](std::size_t first, std::size_t end) {
        for (std::size_t y = first; y < end; ++y) {
            const std::uint8_t* from = pixels + y * shape.width * shape.channels;
            std::uint8_t* bgr = picture.PixelRow(static_cast<std::int32_t>(y));
            std::uint8_t* a = alpha ? picture.AlphaRow(static_cast<std::int32_t>(y)) : nullptr;
            for (std::size_t x = 0; x < shape.width; ++x, from += shape.channels, bgr += 3) {
                bgr[0] = from[2];
                bgr[1] = from[1];
                bgr[2] = from[0];
                if (a)
                    a[x] = from[3];
            }
        }
    });
    return picture;
}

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
            for (std::size_t x = 0; x < shape.width; ++x, to += shape.channels, bgr += 3) {
                to[0] = bgr[2];
                to[1] = bgr[1];
                to[2] = bgr[0];
                if (alpha)
                    to[3] = a ? a[x] : 255;
            }
        }
    });
}

py::array_t<std::uint8_t> NewImage(const ImageShape& shape) {
    return py::array_t<std::uint8_t>({static_cast<py::ssize_t>(shape.height),
                                      static_cast<py::ssize_t>(shape.width),
                                      static_cast<py::ssize_t>(shape.channels)});
}

} // namespace rindel::python
