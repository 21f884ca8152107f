// Any bytes must decode to a picture or be refused with the reader's error.
#include "formats/Formats.h"

#include "core/Error.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Room for any picture a small input can honestly describe, and no more.
    constexpr std::size_t kMaxImageBytes = std::size_t{64} << 20;
    try {
        rindel::DecodeTiff(std::span(data, size), kMaxImageBytes);
    } catch (const rindel::Error&) {
    }
    return 0;
}
