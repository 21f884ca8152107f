// The BMP decoder over any bytes.
#include "core/BmpReader.h"
#include "fuzz/DecoderTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return rindel::fuzz::DecodeAnyBytes<&rindel::DecodeBmp>(data, size);
}
