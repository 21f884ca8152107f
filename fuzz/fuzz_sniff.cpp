// Any bytes, of any format or none, must decode to a picture or be refused with an
// Error: the dispatch by content and every decoder behind it.
#include "formats/Formats.h"

#include "core/Error.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kMaxImageBytes = std::size_t{64} << 20;
    try {
        rindel::DecodePicture(std::span(data, size), kMaxImageBytes);
    } catch (const rindel::Error&) {
    }
    return 0;
}
