/*
 * Checks what WriteBackup leaves under BackupName(path) for a picture that has been read before.
 * Each test writes a fixture into its own TempDir, reads it with ReadPicture, and hands the
 * identity and the decoded picture to WriteBackup. If the file is still the one that was read, the
 * backup must hold its very bytes; if it was changed or removed in between, the backup must hold
 * the decoded picture, encoded anew. The last test compares ownership, permission bits and
 * extended attributes as well. Any change to the file therefore has to come after ReadPicture and
 * before WriteBackup.
 */
#include "formats/Backup.h"

#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "formats/FileNames.h"
#include "formats/PictureFile.h"
#include "support/BmpBuilder.h"
#include "support/ScratchUsers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace rindel {
namespace {

using test::BmpBuilder;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// 2 x 1 at 32 bits with alpha: the picture read keeps 24 bits of it.
std::vector<std::uint8_t> AlphaPicture() {
    return BmpBuilder().Size(2, 1).BitCount(32).Row({1, 2, 3, 0x80, 4, 5, 6, 0x40}).Build();
}
// RLE8: a run of 200 pixels in a few bytes; the picture read is 600 bytes a row.
std::vector<std::uint8_t> RlePicture() {
    // In the pixel data the pair 200, 0 repeats palette entry 0 two hundred times, and the pair 0,
    // 1 ends the bitmap. Decoded at 3 bytes a pixel, that is 200 * 3 = 600 bytes.
    return BmpBuilder()
        .Size(200, 1)
        .BitCount(8)
        .Compression(1)
        .Palette({{9, 8, 7}})
        .Pixels({200, 0, 0, 1})
        .Build();
}

// Gives the bytes SaveBmpFile makes of the picture, by way of a scratch file in dir that is
// removed again. A fixture in dir must not be called "encoded", or it would be overwritten and
// lost.
std::vector<std::uint8_t> Encoded(const Bitmap& picture, const TempDir& dir) {
    SaveBmpFile(picture, dir.File("encoded"));
    const auto bytes = ReadBytes(dir.File("encoded"));
    std::remove(dir.File("encoded").c_str());
    return bytes;
}

TEST(Backup, IsAByteCopyOfTheFileAsItWasRead) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {{"alpha.bmp", AlphaPicture()}, {"rle.bmp", RlePicture()}};
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.File(c.name);
        WriteBytes(path, c.bytes);
        const PictureRead file = ReadPicture(path);
        const FileIdentity& read = file.Identity;
        const Bitmap& picture = file.Picture;
        // If encoding the picture again gave the same bytes, the checks below could not tell a
        // copy of the file from a re-encoded picture.
        ASSERT_NE(Encoded(picture, dir), c.bytes) << "a fixture that re-encodes the same";
        WriteBackup(path, read, picture);
        EXPECT_EQ(ReadBytes(BackupName(path)), c.bytes) << c.name;
        EXPECT_EQ(ReadBytes(path), c.bytes);
    }
}

TEST(Backup, AFileChangedOrGoneSinceItWasReadBacksUpThePictureRead) {
    const struct {
        const char* change;
        void (*apply)(const TempDir& dir, const std::string& path);
    } cases[] = {
        {"replaced",
         [](const TempDir& dir, const std::string& path) {
             // The rename puts a different file under the old path, while the next case keeps the
             // path and makes the content one byte longer.
             WriteBytes(dir.File("other"), RlePicture());
             std::filesystem::rename(dir.File("other"), path);
         }},
        {"grown in place",
         [](const TempDir&, const std::string& path) {
             auto bytes = AlphaPicture();
             bytes.push_back(0);
             WriteBytes(path, bytes);
         }},
        {"removed", [](const TempDir&, const std::string& path) { std::remove(path.c_str()); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.File("alpha.bmp");
        WriteBytes(path, AlphaPicture());
        const PictureRead file = ReadPicture(path);
        const FileIdentity& read = file.Identity;
        const Bitmap& picture = file.Picture;
        // The identity in read now describes a file that is no longer there in that form, so the
        // backup can only come from picture.
        c.apply(dir, path);
        WriteBackup(path, read, picture);
        EXPECT_EQ(ReadBytes(BackupName(path)), Encoded(picture, dir)) << c.change;
    }
}

// A PNG changed since it was read: its backup is the picture read, as a PNG.
TEST(Backup, ThePictureReadIsWrittenInTheFormatOfTheBackupsName) {
    TempDir dir;
    const std::string path = dir.File("p.png");
    Bitmap withAlpha = DecodeBmp(AlphaPicture());
    // The picture decoded from the 32-bit BMP has no alpha of its own, so the channel is added
    // here and one value is set by hand.
    withAlpha.AddAlpha();
    withAlpha.AlphaRow(0)[0] = 0x40;
    WriteBytes(path, EncodePicture(withAlpha, PictureFormat::Png));
    const PictureRead picture = ReadPicture(path);
    // With the file gone there are no bytes to copy, which forces WriteBackup to encode; the name
    // p_backup.png then has to lead to PNG, and the alpha has to survive it.
    std::remove(path.c_str());
    WriteBackup(path, picture.Identity, picture.Picture);
    const PictureRead back = ReadPicture(dir.File("p_backup.png"));
    EXPECT_EQ(back.Format, PictureFormat::Png);
    EXPECT_TRUE(back.Picture.HasAlpha());
}

// Who may read a file: its owner, group, permission bits and extended attributes
// (the ACL among them).
struct Openness {
    uid_t uid = 0;
    gid_t gid = 0;
    // Only the bits in 07777, without the file type. The set-id bits are kept, so a backup that
    // took them over would compare unequal.
    unsigned mode = 0;
    std::map<std::string, std::string> attributes;
    friend bool operator==(const Openness&, const Openness&) = default;
};

// GoogleTest calls this to show a value when a comparison fails. The mode is printed in octal, and
// the stream is set back to decimal for the sizes that follow. Attribute values appear by size
// only, so two that differ at equal length look alike in the message.
void PrintTo(const Openness& o, std::ostream* os) {
    *os << "uid " << o.uid << " gid " << o.gid << " mode " << std::oct << o.mode << std::dec;
    for (const auto& [name, value] : o.attributes)
        *os << ' ' << name << '=' << value.size() << " bytes";
}

Openness OpennessOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error("cannot stat " + path);
    Openness o{info.st_uid, info.st_gid, info.st_mode & 07777, {}};
    std::string names(4096, '\0');
    const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
    // The list is a row of names, each ended by a null byte, so the step is the name's length plus
    // one: "user.origin" moves at by 12. Testing size > 0 first keeps a failed call's -1 from
    // being cast to a huge unsigned number; the attributes then stay empty.
    for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size);) {
        const std::string name(names.c_str() + at);
        std::string value(4096, '\0');
        const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        // Cuts the buffer to the bytes received, so that values compare without padding; a failed
        // read counts as an empty value.
        value.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        o.attributes[name] = value;
        at += name.size() + 1;
    }
    return o;
}

// A backup, new or over an older one, is exactly as open as its picture: owner,
// group, permission bits without set-id ones, ACL and attributes; the picture read,
// written where the file has changed, keeps to the bits it had.
TEST(Backup, IsNoMoreOpenThanItsPicture) {
    const struct {
        const char* name;
        bool needsRoot;
        std::function<void(const std::string& picture)> setup;
        bool olderBackup; // an older backup, open to all, is there
        bool changedSinceRead;
        unsigned mode; // the backup's bits
    } cases[] = {
        {"a private picture", false, [](const std::string& p) { ::chmod(p.c_str(), 0600); }, false,
         false, 0600},
        {"a private picture over an older backup", false,
         [](const std::string& p) { ::chmod(p.c_str(), 0600); }, true, false, 0600},
        {"a set-id picture", false, [](const std::string& p) { ::chmod(p.c_str(), 06750); }, false,
         false, 0750},
        {"another's picture with an ACL and an attribute", true,
         [](const std::string& p) {
             // Owner and mode come before the ACL because a later chmod would rewrite the ACL's
             // mask, which stat shows as the group bits. Here the group and the named user both
             // have r, so the mask is r and the mode still reads 0640.
             test::Own(p, test::kBob, test::kShared, 0640);
             const std::string command = "setfacl -m u:" + std::to_string(test::kAlice) + ":r '" +
                                         p + "' && setfattr -n user.origin -v scanner '" + p + "'";
             if (std::system(command.c_str()) != 0)
                 throw std::runtime_error("setfacl or setfattr failed (Debian: acl, attr)");
         },
         true, false, 0640},
        {"a private picture changed since it was read", false,
         [](const std::string& p) { ::chmod(p.c_str(), 0600); }, false, true, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Giving a file to another user takes root. The case is passed over with continue, so the
        // cases after it still run.
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("skipped without root: %s\n", c.name);
            continue;
        }
        TempDir dir;
        const std::string path = dir.File("alpha.bmp");
        WriteBytes(path, AlphaPicture());
        c.setup(path);
        // Taken before the backup and before any later change, as the measure the backup is held
        // to.
        const Openness picture = OpennessOf(path);
        const PictureRead read = ReadPicture(path);
        if (c.olderBackup) {
            // The older backup differs from the picture in both content and mode, so anything left
            // over from it would fail the checks below.
            WriteBytes(BackupName(path), RlePicture());
            ::chmod(BackupName(path).c_str(), 0666);
        }
        if (c.changedSinceRead)
            WriteBytes(path, RlePicture());
        // A fixed mask makes the result independent of the environment. Under 022 a file created
        // with 0666 ends up as 0644, which the 0600 cases would notice. The old mask is put back
        // right after the call.
        const mode_t umask = ::umask(022);
        WriteBackup(path, read.Identity, read.Picture);
        ::umask(umask);
        Openness expected = picture;
        expected.mode = c.mode;
        if (c.changedSinceRead) {
            expected = OpennessOf(path); // the writer's, but the bits the picture had
            expected.mode = c.mode;
            EXPECT_EQ(ReadBytes(BackupName(path)), Encoded(read.Picture, dir));
        } else {
            EXPECT_EQ(ReadBytes(BackupName(path)), AlphaPicture());
        }
        EXPECT_EQ(OpennessOf(BackupName(path)), expected);
    }
}

} // namespace
} // namespace rindel
