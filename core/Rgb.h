#pragma once

#include <cstdint>

namespace rindel {

struct Rgb {
    int Red = 0;
    int Green = 0;
    int Blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A colour component as named in messages and as a table column (0 red, 1 green, 2 blue).
enum class Component { Red = 0, Green = 1, Blue = 2 };

} // namespace rindel
