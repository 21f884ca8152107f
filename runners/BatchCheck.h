#pragma once

#include "formats/Formats.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rindel {

// A file of the batch as its headers show it, looked at before any file is written.
struct BatchFileCheck {
    // The format its content is read as; Unknown when it was not read (an icon or a
    // metafile, a name of no picture format, a file that cannot be opened).
    PictureFormat Format = PictureFormat::Unknown;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    int Frames = 1;
    std::uint64_t Bytes = 0; // the file's length
    // Why the batch does not write it, in words that do not name it; none when it does.
    std::optional<std::string> Refusal;
};

// Each file's headers read as the batch would begin on them, without a pixel decoded
// and without a byte written: refused are the files the batch could not write back (a
// JPEG, a file of several frames, an icon or metafile, a name of no picture format),
// files that cannot be read or whose headers are bad, files the user may not write,
// and with backup their backups that could not be written. One entry a file, in order.
std::vector<BatchFileCheck> CheckBatchFiles(const std::vector<std::string>& files, bool backup);

// Why a file read as this is not written back by the batch, if it is not: as
// OverwriteRefusal, without advice that only one file at a time can take.
std::optional<std::string> BatchOverwriteRefusal(PictureFormat format, int frames);

} // namespace rindel
