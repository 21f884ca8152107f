// The TIFF decoder over any bytes.
#include "formats/Formats.h"
#include "fuzz/DecoderTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return rindel::fuzz::DecodeAnyBytes<&rindel::DecodeTiff>(data, size);
}
