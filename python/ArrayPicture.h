#pragma once

#include "core/Bitmap.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

namespace rindel::python {

namespace py = pybind11;

// An H x W x 3 (RGB) or H x W x 4 (RGBA) array of uint8, C-contiguous: the only layout
// the module reads or writes, so that no call copies or casts behind the caller's back.
struct ImageShape {
    std::size_t height = 0;
    std::size_t width = 0;
    std::size_t channels = 0;
    bool Empty() const { return height == 0 || width == 0; }
};

// The array's shape; TypeError for what is no uint8 array, ValueError for another
// shape or a layout that is not C-contiguous (or, with writable, not writable), each
// naming what was given. name is the argument's, as the message shows it.
ImageShape CheckImage(const py::array& image, const char* name, bool writable = false);
// The same for any object: TypeError when it is no NumPy array.
py::array AsImage(const py::handle& image, const char* name, bool writable = false);

// The picture of the pixels, rows top-down, with an alpha plane for four channels.
// Called without the GIL: the array's data must stay alive meanwhile.
Bitmap ToBitmap(const std::uint8_t* pixels, const ImageShape& shape, std::size_t threads);
// Writes picture's pixels into an array of shape (its alpha too, for four channels).
void FromBitmap(const Bitmap& picture, std::uint8_t* pixels, const ImageShape& shape,
                std::size_t threads);

// A new C-contiguous array of that shape, its bytes not set.
py::array_t<std::uint8_t> NewImage(const ImageShape& shape);

} // namespace rindel::python
