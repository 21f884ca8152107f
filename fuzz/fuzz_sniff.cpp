// Any bytes, of any format or none: the dispatch by content and every decoder behind it.
#include "formats/Formats.h"
#include "fuzz/DecoderTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return rindel::fuzz::DecodeAnyBytes<&rindel::DecodePicture>(data, size);
}
