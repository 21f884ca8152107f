// Placeholder until the writer lands.
#include "core/BmpWriter.h"

#include "core/Error.h"
#include "core/Messages.h"

namespace rindel {

std::vector<std::uint8_t> EncodeBmpHeaders(const Bitmap&) { return {}; }
void SaveBmpFile(const Bitmap&, const std::string&) { throw Error(Msg::StreamWrite()); }
Bitmap ReadPictureFile(const std::string&) { throw Error(Msg::BadBitmap()); }

} // namespace rindel
