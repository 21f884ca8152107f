// An overwrite whose picture is the file's as read writes nothing, neither the file nor
// its backup, and says so; any change is written as ever.
#include "MainWindowFixture.h"

#include "core/Messages.h"
#include "files/ReadOnlyFile.h"
#include "formats/BmpWriter.h"
#include "formats/FileNames.h"
#include "formats/FormatFixtures.h"
#include "formats/Formats.h"
#include "formats/PictureFile.h"
#include "support/Fixtures.h"
#include "support/Printers.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace rindel::ui::test {
namespace {

using rindel::test::MakeAlphaPicture;
using rindel::test::MakePicture;
using rindel::test::ReadBytes;
using rindel::test::TempDir;
using rindel::test::WriteBytes;

// Blue is kept, the rest painted black.
Rgb Stripes(int x, int) {
    const Rgb colours[] = {kRed, kGreen, kBlue, kWhite};
    return colours[x % 4];
}

class UnchangedOverwriteTest : public MainWindowFixture<> {
protected:
    std::string Write(const Bitmap& picture, PictureFormat format = PictureFormat::Bmp) {
        const std::string path = dir.File(format == PictureFormat::Png ? "cat.png" : "cat.bmp");
        WritePicture(picture, path, format);
        return path;
    }
    void Load(const std::string& path) {
        prompts.OpenPicturesAnswers.push_back({path});
        OpenPictures();
        prompts.Take();
        SetFill("0", "0", "0");
        SetTable({{"0", "0", "255"}});
        main.ChkBoxBU->setChecked(true);
    }
    std::string Name(const std::string& path) const {
        return std::filesystem::path(path).filename().string();
    }

    TempDir dir;
};

// 上書き保存 with a backup, 再読込, 上書き保存: the picture reloaded is the one written, so
// the second overwrite writes nothing, and the backup stays the file as first loaded;
// the same when the reloaded picture is filled again.
TEST_F(UnchangedOverwriteTest, AnOverwriteAfterAReloadWritesNothing) {
    const struct {
        const char* name;
        Bitmap picture;
        PictureFormat format;
        bool executeAgain;
    } cases[] = {
        {"a BMP", MakePicture(5, 3, Stripes), PictureFormat::Bmp, false},
        {"a BMP filled again", MakePicture(5, 3, Stripes), PictureFormat::Bmp, true},
        {"a PNG with alpha",
         MakeAlphaPicture(5, 3, Stripes, [](int x, int y) { return 50 * x + y; }),
         PictureFormat::Png, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directory(dir.Path());
        const std::string path = Write(c.picture, c.format);
        const std::vector<std::uint8_t> original = ReadBytes(path);
        Load(path);
        Execute();
        Overwrite();
        ASSERT_TRUE(prompts.Take().empty());
        const std::vector<std::uint8_t> result = ReadBytes(path);
        ASSERT_NE(result, original);
        ASSERT_EQ(ReadBytes(BackupName(path)), original);

        Reload();
        if (c.executeAgain)
            Execute();
        const std::optional<FileIdentity> written = IdentityAt(path);
        const std::optional<FileIdentity> backup = IdentityAt(BackupName(path));
        Overwrite();
        EXPECT_TRUE(prompts.Take().empty());
        EXPECT_EQ(Status(), Msg::UnchangedNotice(Name(path)));
        EXPECT_EQ(ReadBytes(path), result);
        EXPECT_EQ(IdentityAt(path), written);
        EXPECT_EQ(ReadBytes(BackupName(path)), original);
        EXPECT_EQ(IdentityAt(BackupName(path)), backup);
    }
}

// 上書き保存 twice (a double click, a retry): the file already holds the picture, so the
// second writes nothing and the backup stays the original's bytes; anything done to the
// working picture between the two is written, also when it brings back the original.
TEST_F(UnchangedOverwriteTest, AnOverwriteAgainWritesOnlyWhatChangedSince) {
    const struct {
        const char* name;
        std::function<void()> between;
        bool written;
    } cases[] = {
        {"nothing", [] {}, false},
        {"the same execution", [&] { Execute(); }, true},
        {"another table",
         [&] {
             SetTable({{"255", "0", "0"}});
             Execute();
         },
         true},
        {"やり直し", [&] { Reset(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directory(dir.Path());
        const std::string path = Write(MakePicture(5, 3, Stripes), PictureFormat::Png);
        const std::vector<std::uint8_t> original = ReadBytes(path);
        Load(path);
        Execute();
        Overwrite();
        ASSERT_TRUE(prompts.Take().empty());
        const std::optional<FileIdentity> first = IdentityAt(path);
        c.between();
        Overwrite();
        EXPECT_TRUE(prompts.Take().empty());
        EXPECT_EQ(ReadBytes(BackupName(path)), original);
        if (c.written) {
            EXPECT_NE(IdentityAt(path), first);
            EXPECT_TRUE(SamePicture(ReadPicture(path).Picture, main.WorkBmp()));
        } else {
            EXPECT_EQ(Status(), Msg::UnchangedNotice(Name(path)));
            EXPECT_EQ(IdentityAt(path), first);
        }
    }
}

// Whether an overwrite writes: only when the picture differs from the file as read, or
// the file is not as it was read. A changed alpha plane counts too, which no fill makes
// (core's SamePicture is the one test of it).
TEST_F(UnchangedOverwriteTest, OnlyAChangedPictureOrFileIsWritten) {
    const Bitmap keptOnly =
        MakePicture(4, 3, [](int x, int y) { return (x + y) % 2 ? kBlue : kBlack; });
    const struct {
        const char* name;
        Bitmap picture;
        bool cutShort; // its last row missing
        bool execute;
        std::function<void(const std::string& path)> meanwhile; // after the load
        bool written;
        std::function<std::string(const std::string& path)> error; // none: no error
    } cases[] = {
        {"loaded, not filled", MakePicture(4, 3, Stripes), false, false, {}, false, {}},
        {"a fill that changes no pixel", keptOnly, false, true, {}, false, {}},
        {"one pixel to fill, in the last row",
         MakePicture(4, 3, [](int x, int y) { return x == 3 && y == 2 ? kRed : kBlue; }),
         false,
         true,
         {},
         true,
         {}},
        {"the file cut short, its missing rows black", keptOnly, true, true, {}, true, {}},
        {"the file replaced by another program", keptOnly, false, true,
         [](const std::string& path) {
             const std::string other = path + ".new";
             SaveBmpFile(MakePicture(1, 1, [](int, int) { return kBlue; }), other);
             std::filesystem::rename(other, path);
         },
         false, [](const std::string& path) { return Msg::ChangedSinceRead(path); }},
        {"the file gone",
         keptOnly,
         false,
         true,
         [](const std::string& path) { std::filesystem::remove(path); },
         true,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directory(dir.Path());
        const std::string path = Write(c.picture);
        if (c.cutShort) {
            std::vector<std::uint8_t> bytes = ReadBytes(path);
            bytes.resize(bytes.size() - c.picture.Stride() - 1);
            WriteBytes(path, bytes);
        }
        Load(path);
        if (c.execute)
            Execute();
        if (c.meanwhile)
            c.meanwhile(path);
        const bool there = std::filesystem::exists(path);
        const std::vector<std::uint8_t> before =
            there ? ReadBytes(path) : std::vector<std::uint8_t>{};
        Overwrite();
        std::vector<Asked> asked;
        if (c.error)
            asked.push_back({Asked::Kind::Error, c.error(path)});
        EXPECT_EQ(prompts.Take(), asked);
        // A file gone is backed up from the picture read.
        EXPECT_EQ(std::filesystem::exists(BackupName(path)), c.written);
        if (c.written) {
            EXPECT_EQ(Status(), Msg::SavedNotice(Name(path)));
            EXPECT_EQ(ReadPicture(path).Picture.Height(), c.picture.Height());
            if (there) {
                EXPECT_NE(ReadBytes(path), before);
                EXPECT_EQ(ReadBytes(BackupName(path)), before);
            }
        } else {
            EXPECT_EQ(ReadBytes(path), before);
            if (!c.error) {
                EXPECT_EQ(Status(), Msg::UnchangedNotice(Name(path)));
            }
        }
    }
}

} // namespace
} // namespace rindel::ui::test
