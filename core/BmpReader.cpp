// Placeholder until the decoder lands.
#include "core/BmpReader.h"

#include "core/Error.h"
#include "core/Messages.h"

namespace rindel {

Bitmap DecodeBmp(std::span<const std::uint8_t>, std::size_t) { throw Error(Msg::BadBitmap()); }
Bitmap LoadBmpFile(const std::string&) { throw Error(Msg::BadBitmap()); }

} // namespace rindel
