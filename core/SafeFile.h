#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace rindel {

// Replaces the file at path with the given bytes, never destroying what was there:
// the bytes go to a new file in the same folder, which is flushed to disk when it
// replaces an existing file and renamed over the target only once complete. The
// target's permission bits are kept; a symbolic link is written through to its
// target. Fails with the file-create message when the new file cannot be made or
// put in place, with the stream-write message when the bytes cannot be written;
// on failure the old file is untouched and no new file is left behind.
void ReplaceFile(const std::string& path, std::span<const std::span<const std::byte>> parts);

inline void ReplaceFile(const std::string& path, std::span<const std::byte> bytes) {
    const std::span<const std::byte> parts[] = {bytes};
    ReplaceFile(path, parts);
}

} // namespace rindel
