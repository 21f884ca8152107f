#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace rindel {

class ReadOnlyFile;

// Replaces the file at path with the given bytes, never destroying what was there:
// the bytes go to a new file in the same folder, which is flushed to disk when it
// replaces an existing file and renamed over the target only once complete. The
// target's permission bits are kept; a symbolic link is written through to its
// target. Fails with the file-create message when the new file cannot be made or
// put in place, with the stream-write message when the bytes cannot be written;
// on failure the old file is untouched and no new file is left behind.
void ReplaceFile(const std::string& path, std::span<const std::span<const std::byte>> parts);

// Replaces the file at path, as above, with a byte copy of source (a backup of the
// file as it was read). Fails with the stream-read message when source cannot be read.
void ReplaceFileWithCopy(const std::string& path, const ReadOnlyFile& source);

inline void ReplaceFile(const std::string& path, std::span<const std::byte> bytes) {
    const std::span<const std::byte> parts[] = {bytes};
    ReplaceFile(path, parts);
}

} // namespace rindel
