#pragma once

// RemoveTemporaryFilesOnSignals, called once at start-up by each program.
#include "core/TemporaryFiles.h"

#include <cstddef>
#include <span>
#include <string>

namespace rindel {

class ReadOnlyFile;

// Replaces the file at path with the given bytes, never destroying what was there.
// The bytes go to a new file in the same folder, unnamed while it is written where
// the file system allows (nothing is left of it however the program ends), flushed
// to disk when it replaces an existing file, and put in place by a rename only once
// complete. The target keeps its owner, group, permission and set-id bits, ACL and
// other extended attributes; a symbolic link is written through to its target.
//
// A file the user could not open for writing is refused. One with several names,
// one whose owner or group a new file could not keep, or one in a folder where no
// new file can be made is rewritten in place instead, from a complete flushed copy
// (beside it, else in the user's cache folder, else the system's temporary folder)
// that is removed afterwards; a handled signal waits for that rewrite to end.
//
// Fails with the file-create message when the new file cannot be made or put in
// place, with the stream-write message when the bytes cannot be written; on failure
// the old file is untouched and no new file is left behind, except when an in-place
// rewrite fails part-way: then the message names the complete copy, which is kept.
void ReplaceFile(const std::string& path, std::span<const std::span<const std::byte>> parts);

// Replaces the file at path, as above, with a byte copy of source (a backup of the
// file as it was read), in bounded memory. Fails with the stream-read message when
// source cannot be read.
void ReplaceFileWithCopy(const std::string& path, const ReadOnlyFile& source);

// For tests: false makes new files start under a temporary name, as on a file
// system that offers no unnamed files (O_TMPFILE).
void UseUnnamedNewFiles(bool use);

inline void ReplaceFile(const std::string& path, std::span<const std::byte> bytes) {
    const std::span<const std::byte> parts[] = {bytes};
    ReplaceFile(path, parts);
}

} // namespace rindel
