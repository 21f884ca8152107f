#pragma once

#include <string>
#include <string_view>

namespace rindel {

// The backup beside a picture: its extension replaced by "_backup.bmp". Only a "."
// in the file name counts, and a name without one gets "_backup.bmp" appended, so
// the backup can never be the picture itself.
std::string BackupName(std::string_view path);

} // namespace rindel
