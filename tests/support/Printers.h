#pragma once

#include "core/Rgb.h"

#include <ostream>

namespace rindel {

// Lets GoogleTest show a colour as (r,g,b) in failure messages.
inline void PrintTo(const Rgb& c, std::ostream* os) {
    *os << '(' << c.Red << ',' << c.Green << ',' << c.Blue << ')';
}

} // namespace rindel
