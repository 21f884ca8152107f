#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rindel {

// A row of PNG samples under each of the five filters, the cheapest kept.
class PngRowFilter {
public:
    // rowBytes: a row's samples without its filter byte; bpp: bytes a pixel.
    PngRowFilter(std::size_t rowBytes, std::size_t bpp);

    // Appends the filter byte and the filtered row; prev is the row above (zeros above
    // the first).
    void Append(const std::uint8_t* row, const std::uint8_t* prev, std::vector<std::uint8_t>& out);

private:
    std::size_t m_bpp;
    std::array<std::vector<std::uint8_t>, 5> m_rows; // [0] sizes only: None is the row
};

// The reverse, in place: row holds a row's n filtered bytes after its filter byte,
// prev the row above unfiltered, or nullptr above the first. False for a filter byte
// that names no filter.
bool UnfilterPngRow(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
                    std::size_t bpp);

} // namespace rindel
