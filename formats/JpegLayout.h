#pragma once

#include <cstdint>
#include <span>

namespace rindel {

// What a JPEG's markers say its decoding costs, read before the library decodes any of
// it. libjpeg passes over every block of a scan's components once for each scan, however
// few bytes the scan holds (an end-of-band run covers 32767 blocks), so the scans'
// blocks are the work.
struct JpegLayout {
    bool hasFrame = false;
    bool arithmetic = false; // SOF9 to SOF15: codes of less than a bit
    // The frame's 8 x 8 blocks, all components.
    std::uint64_t blocks = 0;
    int scans = 0;
    // Every scan's components' blocks, added up.
    std::uint64_t scanBlocks = 0;
};

// The frame and scans of a file, walked as libjpeg walks its markers: segments by their
// lengths, entropy-coded data up to the next marker that is not a restart. Reading stops
// at EOI or where the file ends or stops making sense; what libjpeg would refuse is left
// for it to refuse.
JpegLayout ReadJpegLayout(std::span<const std::uint8_t> file);

} // namespace rindel
