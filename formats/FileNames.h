#pragma once

#include "files/Extension.h"

#include <string>
#include <string_view>

namespace rindel {

enum class PictureFormat;

// The backup beside a picture: its extension replaced by "_backup.bmp". Only a "."
// in the file name counts, and a name without one gets "_backup.bmp" appended, so
// the backup can never be the picture itself. The other picture formats' files keep
// their extension: cat.png gives cat_backup.png.
std::string BackupName(std::string_view path);
// The same for a file whose content was read as format: a name whose extension is no
// picture format's (or that has none) takes that format's, so that a file "pic" read
// as PNG gets "pic_backup.png"; any other name gets BackupName(path).
std::string BackupName(std::string_view path, PictureFormat format);

} // namespace rindel
