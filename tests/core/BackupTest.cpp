/*
 * Checks what WriteBackup leaves under the backup name, given a path, the identity taken when it
 * was read and the decoded picture. Each test writes a file into its own temporary directory,
 * reads it with ReadPicture, and then leaves it alone, changes it or removes it before the backup.
 * An untouched file must be copied byte for byte; otherwise the picture in memory must be encoded
 * instead.
 */
#include "core/Backup.h"

#include "core/BmpReader.h"
#include "core/FileNames.h"
#include "core/PictureFile.h"
#include "support/BmpBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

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
    // The pixel data is one run, 200 times palette index 0, followed by the end-of-bitmap pair 0,
    // 1.
    return BmpBuilder()
        .Size(200, 1)
        .BitCount(8)
        .Compression(1)
        .Palette({{9, 8, 7}})
        .Pixels({200, 0, 0, 1})
        .Build();
}

std::vector<std::uint8_t> Encoded(const Bitmap& picture, const TempDir& dir) {
    picture.WriteBmpFile(dir.File("encoded"));
    const auto bytes = ReadBytes(dir.File("encoded"));
    // Removed at once so that only the test's own files stay in the directory.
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
        // Were the two equal, a backup made by encoding the picture would pass for a byte copy.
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
             // Written beside the target first, so the rename stays within one file system and
             // puts another file under the same path.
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
        // Has to fall between the read and the backup, so that the identity describes a file no
        // longer there in that state.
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
    withAlpha.AddAlpha();
    // Decoding dropped the fixture's alpha, so a channel is added and the first pixel made partly
    // transparent.
    withAlpha.AlphaRow(0)[0] = 0x40;
    WriteBytes(path, EncodePicture(withAlpha, PictureFormat::Png));
    const PictureRead picture = ReadPicture(path);
    // With no file left to copy, the backup can come only from the picture in memory.
    std::remove(path.c_str());
    WriteBackup(path, picture.Identity, picture.Picture);
    const PictureRead back = ReadPicture(dir.File("p_backup.png"));
    EXPECT_EQ(back.Format, PictureFormat::Png);
    EXPECT_TRUE(back.Picture.HasAlpha());
}

} // namespace
} // namespace rindel
