// Any bytes read as colours to keep: every decoder, then the palette readers behind
// them and the count of distinct colours.
#include "formats/PictureColours.h"
#include "fuzz/DecoderTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return rindel::fuzz::DecodeAnyBytes<&rindel::PictureColours>(data, size);
}
