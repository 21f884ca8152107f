#pragma once

#include "files/ReadOnlyFile.h"
// RemoveTemporaryFilesOnSignals, called once at start-up by each program.
#include "files/TemporaryFiles.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace rindel {

// What a file written is to the picture file it is made from, which decides what is
// written through a link at its name. A symbolic link there is followed only where it
// is safe: the user's own, or one in a folder no one else can change (the user's or
// the system's, which no group or other user may write), so that no other user can
// send a write where the user did not mean it to go.
struct FileRole {
    enum class Kind {
        // A file the user named: a picture saved under a new name, a colour table.
        Named,
        // The picture file itself, written over: refused, nothing written, when its
        // path names another file than the one read, or that file changed since (as
        // RefuseIfChanged), when it is opened and again when it is committed.
        InPlace,
        // A copy of the picture beside it (BackupName), as private as the picture: it
        // takes the picture's owner where it can be given, its ACL and other
        // attributes, and its permission bits without the set-id ones (the bits read,
        // when it is the picture read that is written, not a copy of its file). A name
        // made up from the picture's: any link there, even one of two hard links, was
        // put by someone else, so none is written through.
        Backup,
        // A new picture made from it (-o, --out-dir): no link is written through.
        Result,
    };
    Kind kind = Kind::Named;
    // The picture file as it was read; none for a stream, or a file made from none. A
    // file made new from it is no more open than it was (its Mode).
    std::optional<FileIdentity> read;

    static FileRole SavedFrom(const FileIdentity& read) { return {Kind::Named, read}; }
    static FileRole Over(const FileIdentity& read) { return {Kind::InPlace, read}; }
    static FileRole BackupOf(const FileIdentity& read) { return {Kind::Backup, read}; }
    static FileRole ResultOf(std::optional<FileIdentity> read) { return {Kind::Result, read}; }
};

// The safe replacement of one file, its new content taken in pieces. The constructor
// opens everything that is needed (and refuses a file as ReplaceFile does); the
// content goes to a new file no one sees; Prepare flushes it; Commit puts it in
// place. Destroyed without a Commit, it leaves the target untouched and nothing
// behind. Several may be prepared at once and committed later, in any order the
// caller keeps; a failed one should be dropped.
//
// A target that does not exist yet is made directly: unnamed while it is written,
// then linked to its own name, where the file system allows; else under a temporary
// name, renamed once complete. The content of a new file is not flushed (nothing is
// lost if it is not), that of a replacement is, before the old file goes; a new
// backup's is too, as it is the one copy of the old content once its picture has been
// replaced.
class FileReplacement {
public:
    // Fails with the file-create message, naming path, or as role says.
    explicit FileReplacement(const std::string& path, const FileRole& role = {});
    ~FileReplacement();
    FileReplacement(FileReplacement&&) noexcept;
    FileReplacement& operator=(FileReplacement&&) noexcept;

    // Appends bytes after the last ones Write appended. Fails with the stream-write
    // message.
    void Write(std::span<const std::byte> bytes);
    // Writes bytes at offset, leaving what Write appends where it was; calls on
    // different ranges may come from several threads at once. Fails as Write.
    void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes);
    // Makes the content size bytes and takes their room on the disk now: the file
    // system then has no room to find at each write, which makes a large content's
    // writes much cheaper. On tmpfs, where taking it costs as much as the writes, the
    // room is only asked for. False, nothing changed, where the file system does not
    // offer that or the room is not there (the writes then meet the full disk).
    bool Reserve(std::uint64_t size);
    // Appends a byte copy of source as it was opened: its first Size() bytes, however
    // it grows meanwhile, in bounded memory. Fails with the stream-read message when
    // source cannot be read or holds fewer bytes now, else as Write.
    void WriteCopyOf(const ReadOnlyFile& source);

    // Ends the content and flushes it where it must survive a crash; nothing may be
    // written after. Fails with the stream-write message.
    void Prepare();
    // When the folder's record of a renamed file goes to disk: at once, or at
    // FlushFolder, so that files put in place one after another flush their folder once.
    enum class FolderSync { Now, Later };

    // Prepares if that is not done, then puts the new content in place of the
    // target. Fails with the file-create message when it cannot be put in place,
    // with the stream-write message naming the complete copy when an in-place
    // rewrite fails part-way (the copy is then kept). With FolderSync::Later the new
    // name is seen at once, but a crash may still bring the old file back (whole)
    // until FlushFolder returns.
    void Commit(FolderSync sync = FolderSync::Now);
    // After a Commit that left its folder for later: flushes it. Otherwise nothing.
    void FlushFolder();
    // After a Commit: closes the file that was there before, whose blocks are freed
    // when its last name and handle go (a file system that discards freed blocks waits
    // for the disk there); the destructor does it otherwise. May run on another thread
    // while FlushFolder runs.
    void CloseReplaced();

    // The path given, as the messages name it.
    const std::string& Path() const;
    // Fails as Commit would when the picture it writes over (FileRole::Kind::InPlace)
    // has changed since it was read; so that what goes before it, its backup, is not
    // put in place either.
    void RefuseIfReplaced() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Replaces the file at path with the given bytes, never destroying what was there.
// The bytes go to a new file in the same folder, unnamed while it is written where
// the file system allows (nothing is left of it however the program ends), flushed
// to disk when it replaces an existing file, and put in place by a rename only once
// complete. The target keeps its owner, group, permission and set-id bits, ACL and
// other extended attributes; a symbolic link is written through to its target where
// role allows (FileRole). Every step goes through the descriptor of the folder found,
// so that nothing renamed or linked meanwhile can change where the bytes go.
//
// A file the user could not open for writing is refused. One with several names,
// one whose owner or group a new file could not keep, or one in a folder where no
// new file can be made is rewritten in place instead, from a complete flushed copy
// (beside it, else in the user's cache folder, else the system's temporary folder),
// unnamed until the rewrite starts where the file system allows, and removed
// afterwards; the room of the whole new content is taken in the file before the
// rewrite starts, and a handled signal waits for the rewrite to end.
//
// Fails with the file-create message when the new file cannot be made or put in
// place, with the stream-write message naming the file and the reason when the bytes
// cannot be written; on failure the old file is untouched and no new file is left
// behind, except when an in-place rewrite fails part-way: then the message names the
// complete copy, which is kept with the file's owner and permission.
void ReplaceFile(const std::string& path, std::span<const std::span<const std::byte>> parts,
                 const FileRole& role = {});

// Replaces the file at path, as above, with a byte copy of source (a backup of the
// file as it was read: WriteCopyOf), in bounded memory, flushed even when it is a new
// file. Fails with the stream-read message when source cannot be read.
void ReplaceFileWithCopy(const std::string& path, const ReadOnlyFile& source);

// Fails with the changed-since-read message when path names another file than the one
// read, or that file with another size or modification time; a file gone from path
// loses nothing and passes. A backup is written only while its picture is as read,
// as the picture's own Commit checks.
void RefuseIfChanged(const std::string& path, const FileIdentity& read);

// For tests: false makes new files start under a temporary name, as on a file
// system that offers no unnamed files (O_TMPFILE).
void UseUnnamedNewFiles(bool use);

inline void ReplaceFile(const std::string& path, std::span<const std::byte> bytes,
                        const FileRole& role = {}) {
    const std::span<const std::byte> parts[] = {bytes};
    ReplaceFile(path, parts, role);
}

} // namespace rindel
