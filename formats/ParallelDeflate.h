#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace rindel {

// Appends to out the bytes of rows [first, last) as they are to be compressed; called
// on several threads at once, each with its own band.
using BandWriter =
    std::function<void(std::size_t first, std::size_t last, std::vector<std::uint8_t>& out)>;

// One zlib stream (level 6) of rows of rowBytes each: bands are written and deflated on
// up to one thread a core, each ending on a byte boundary so that the pieces follow one
// another, and one Adler-32 over them all. Small inputs take the calling thread alone.
// std::bad_alloc when memory runs out.
std::vector<std::uint8_t> DeflateRows(std::size_t rows, std::size_t rowBytes,
                                      const BandWriter& writeBand);

} // namespace rindel
