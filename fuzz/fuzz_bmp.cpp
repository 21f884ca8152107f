// The BMP decoder over any bytes, with the count of rows a cut file lacks.
#include "formats/BmpReader.h"
#include "fuzz/DecoderTarget.h"

#include <cstdlib>

namespace {

// A count outside the picture's rows would tell the user nonsense.
rindel::Bitmap DecodeCounting(std::span<const std::uint8_t> file, std::size_t maxImageBytes) {
    std::int32_t missing = -1;
    rindel::Bitmap picture = rindel::DecodeBmp(file, maxImageBytes, &missing);
    if (missing < 0 || missing > picture.Height())
        std::abort();
    return picture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return rindel::fuzz::DecodeAnyBytes<&DecodeCounting>(data, size);
}
