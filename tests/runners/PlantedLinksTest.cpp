// One user writes in folders another user can change: the links the other planted
// there are not written through, whichever way the write comes (the window's
// overwrite and its backup, the batch, a result, a picture saved under a new name).
#include "core/CompiledTable.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "core/Recolour.h"
#include "files/SafeFile.h"
#include "formats/Backup.h"
#include "formats/FileNames.h"
#include "formats/PictureFile.h"
#include "runners/BatchFill.h"
#include "support/Fixtures.h"
#include "support/ScratchUsers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace rindel {
namespace {

namespace fs = std::filesystem;
using test::kAlice;
using test::kAliceGroup;
using test::kAliceUser;
using test::kBob;
using test::kBobGroup;
using test::Own;
using test::ReadBytes;

constexpr Rgb kRed{255, 0, 0}, kFill{0, 255, 0};

// Alice's private picture, or another (the one shared).
Bitmap Picture(bool alices = false) {
    return test::MakePicture(4, 2, [alices](int x, int y) {
        return (x + y) % 2 ? kRed : Rgb{1, 2, alices ? 4 : 3};
    });
}

// Alice's home with her private picture, a shared sticky folder as /tmp is, and a
// folder of Bob's that Alice may write in, as one he asked her to fill.
struct Scene {
    test::TempDir dir;
    std::string home = dir.File("home");
    std::string secret = dir.File("home/secret.bmp");
    std::string shared = dir.File("shared");
    std::string bobs = dir.File("bobs");
    std::string cache = dir.File("cache");

    Scene() {
        Own(dir.Path(), 0, 0, 0755);
        for (const std::string& folder : {home, shared, bobs, cache})
            fs::create_directory(folder);
        Own(home, kAlice, kAliceGroup, 0700);
        Own(shared, 0, 0, 01777);
        Own(bobs, kBob, kBobGroup, 0777);
        Own(cache, kAlice, kAliceGroup, 0700);
        WritePicture(Picture(true), secret, PictureFormat::Bmp);
        Own(secret, kAlice, kAliceGroup, 0600);
    }
    void MakePicture(const std::string& path, uid_t owner, unsigned mode) const {
        WritePicture(Picture(), path, PictureFormat::Bmp);
        Own(path, owner, owner, mode);
    }
    void MakeLink(const std::string& target, const std::string& at, uid_t owner) const {
        fs::create_symlink(target, at);
        Own(at, owner, owner, 0);
    }
};

// What the window's overwrite does with the picture loaded from path: the backup when
// asked, then the filled picture over the file.
void OverwriteAsTheWindowDoes(const std::string& path, bool backup) {
    const PictureRead read = ReadPicture(path);
    Bitmap work;
    work.TakeCopy(read.Picture);
    FillFar(work, CompiledTable(test::MakeTable({{"255", "0", "0"}})), kFill, {});
    if (backup)
        WriteBackup(path, read.Identity, read.Picture);
    WritePicture(work, path, read.Format, FileRole::Over(read.Identity));
}

// Raises the failure's own message, which the batch's error names the file around.
void Batch(const std::string& path, bool backup) {
    std::string reason;
    try {
        FillFilesInPlace({path}, CompiledTable(test::MakeTable({{"255", "0", "0"}})), kFill, {},
                         backup, nullptr, {}, {},
                         [&](std::size_t, const std::string& why) { reason = why; });
    } catch (const Error&) {
        throw Error(reason);
    }
}

struct PlantedCase {
    const char* name;
    std::function<void(const Scene&)> plant;
    std::function<void(const Scene&)> write; // as Alice
    std::function<std::string(const Scene&)> message;
};

const PlantedCase kPlantedCases[] = {
    {"TheWindowsBackupIsNotWrittenThroughALinkAtItsName",
     [](const Scene& s) {
         s.MakePicture(s.shared + "/team.bmp", kBob, 0666);
         s.MakeLink(s.secret, s.shared + "/team_backup.bmp", kBob);
     },
     [](const Scene& s) { OverwriteAsTheWindowDoes(s.shared + "/team.bmp", true); },
     [](const Scene& s) {
         return Msg::FileCreate(s.shared + "/team_backup.bmp", Msg::LinkAtNameNotWritten());
     }},
    {"TheBatchsBackupIsNotWrittenThroughALinkAtItsName",
     [](const Scene& s) {
         s.MakePicture(s.shared + "/team.bmp", kBob, 0666);
         s.MakeLink(s.secret, s.shared + "/team_backup.bmp", kBob);
     },
     [](const Scene& s) { Batch(s.shared + "/team.bmp", true); },
     [](const Scene& s) {
         return Msg::FileCreate(s.shared + "/team_backup.bmp", Msg::LinkAtNameNotWritten());
     }},
    // A second hard link of Alice's file (where protected_hardlinks is off): the
    // backup's name gets a file of its own.
    {"ABackupNameThatIsAHardLinkGetsAFileOfItsOwn",
     [](const Scene& s) {
         s.MakePicture(s.shared + "/team.bmp", kBob, 0666);
         fs::create_hard_link(s.secret, s.shared + "/team_backup.bmp");
     },
     [](const Scene& s) { OverwriteAsTheWindowDoes(s.shared + "/team.bmp", true); },
     [](const Scene&) { return std::string(); }},
    {"TheWindowsOverwriteDoesNotFollowAnothersLinkInASharedFolder",
     [](const Scene& s) { s.MakeLink(s.secret, s.shared + "/team.bmp", kBob); },
     [](const Scene& s) { OverwriteAsTheWindowDoes(s.shared + "/team.bmp", false); },
     [](const Scene& s) {
         return Msg::FileCreate(s.shared + "/team.bmp", Msg::OthersLinkNotFollowed());
     }},
    {"TheBatchDoesNotFollowAnothersLinkInASharedFolder",
     [](const Scene& s) { s.MakeLink(s.secret, s.shared + "/team.bmp", kBob); },
     [](const Scene& s) { Batch(s.shared + "/team.bmp", false); },
     [](const Scene& s) {
         return Msg::FileCreate(s.shared + "/team.bmp", Msg::OthersLinkNotFollowed());
     }},
    {"ANewNameInAnothersFolderDoesNotFollowTheOwnersLink",
     [](const Scene& s) { s.MakeLink(s.secret, s.bobs + "/saved.bmp", kBob); },
     [](const Scene& s) { WritePicture(Picture(), s.bobs + "/saved.bmp", PictureFormat::Bmp); },
     [](const Scene& s) {
         return Msg::FileCreate(s.bobs + "/saved.bmp", Msg::OthersLinkNotFollowed());
     }},
    {"AResultIsNotWrittenThroughALinkAtItsName",
     [](const Scene& s) { s.MakeLink(s.secret, s.bobs + "/out.bmp", kBob); },
     [](const Scene& s) {
         WritePicture(Picture(), s.bobs + "/out.bmp", PictureFormat::Bmp,
                      FileRole::ResultOf(std::nullopt));
     },
     [](const Scene& s) {
         return Msg::FileCreate(s.bobs + "/out.bmp", Msg::LinkAtNameNotWritten());
     }},
    {"AFolderOnTheWayThatIsAnothersLinkIsNotFollowed",
     [](const Scene& s) { s.MakeLink(s.home, s.shared + "/out", kBob); },
     [](const Scene& s) {
         WritePicture(Picture(), s.shared + "/out/secret.bmp", PictureFormat::Bmp,
                      FileRole::ResultOf(std::nullopt));
     },
     [](const Scene& s) {
         return Msg::FileCreate(s.shared + "/out/secret.bmp", Msg::OthersLinkNotFollowed());
     }},
};

void PrintTo(const PlantedCase& c, std::ostream* os) {
    *os << c.name;
}

class PlantedLinks : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedLinks, TheVictimsFileIsUntouched) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, for the scratch users and their files";
    const PlantedCase& c = GetParam();
    const Scene scene;
    c.plant(scene);
    const auto secret = ReadBytes(scene.secret);

    const std::string message = test::AsUser(
        kAliceUser, [&] { c.write(scene); }, scene.cache);

    EXPECT_EQ(message, c.message(scene));
    EXPECT_EQ(ReadBytes(scene.secret), secret);
    struct stat info {};
    ASSERT_EQ(::stat(scene.secret.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, kAlice);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedLinks, ::testing::ValuesIn(kPlantedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The user's own link is written through, in a shared folder too: the picture it
// leads to is filled, the link stays.
TEST(PlantedLinks, TheUsersOwnLinkToThePictureIsWrittenThrough) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, for the scratch users and their files";
    const Scene scene;
    scene.MakeLink(scene.secret, scene.shared + "/mine.bmp", kAlice);
    const std::string message = test::AsUser(
        kAliceUser, [&] { OverwriteAsTheWindowDoes(scene.shared + "/mine.bmp", false); },
        scene.cache);
    EXPECT_EQ(message, "");
    EXPECT_TRUE(fs::is_symlink(scene.shared + "/mine.bmp"));
    const std::vector<Rgb> pixels = test::PixelsOf(ReadPicture(scene.secret).Picture);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kFill), 4);
}

} // namespace
} // namespace rindel
