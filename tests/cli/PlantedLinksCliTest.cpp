// rindel-cli run by one user where another can plant links: a backup, -o and --out-dir
// are never written through the other's links, and the victim's file stays as it was.
#include "cli/CliRun.h"
#include "core/Bitmap.h"
#include "core/Messages.h"
#include "formats/BmpWriter.h"
#include "support/Fixtures.h"
#include "support/ScratchUsers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

namespace rindel {
namespace {

namespace fs = std::filesystem;
using test::kAlice;
using test::kAliceGroup;
using test::kBob;
using test::kBobGroup;
using test::Own;
using test::ReadBytes;

// Alice's home with her key file, a shared sticky folder as /tmp is, and a folder of
// Bob's that Alice may write in.
struct Scene {
    // Must stay the first member: the paths below are built from it as they are initialised.
    test::TempDir dir;
    std::string home = dir.File("home");
    std::string secret = dir.File("home/authorized_keys");
    std::string shared = dir.File("shared");
    std::string bobs = dir.File("bobs");
    std::string pictures = dir.File("pictures"); // Alice's

    Scene() {
        // Lets Alice pass through the root-owned scratch folder to the folders in it, without
        // being able to add or rename anything there.
        Own(dir.Path(), 0, 0, 0755);
        for (const std::string& folder : {home, shared, bobs, pictures})
            fs::create_directory(folder);
        Own(home, kAlice, kAliceGroup, 0700);
        Own(pictures, kAlice, kAliceGroup, 0755);
        // The sticky bit lets everyone create files here but keeps Alice from removing or renaming
        // Bob's, his links included.
        Own(shared, 0, 0, 01777);
        Own(bobs, kBob, kBobGroup, 0777);
        test::WriteText(secret, "ssh-ed25519 AAAA alice\n");
        Own(secret, kAlice, kAliceGroup, 0600);
    }
    std::string Picture(const std::string& path, uid_t owner) const {
        // Mode 0666 lets Alice write even a picture that is Bob's, so a refusal does not come from
        // the permissions of the input.
        SaveBmpFile(test::MakePicture(3, 2, [](int x, int) { return Rgb{x * 10, 0, 0}; }), path);
        Own(path, owner, owner, 0666);
        return path;
    }
    void Link(const std::string& at) const {
        // The test runs as root, so the link has to be handed over before it counts as Bob's.
        fs::create_symlink(secret, at);
        Own(at, kBob, kBobGroup, 0);
    }
};

// The input picture has to be the last of the arguments, since the test takes the name that starts
// the expected message from there. The name becomes part of the test's name, so it must be unique
// and made of letters, digits or underscores.
struct CliCase {
    const char* name;
    // Plants what Bob plants; gives the arguments Alice runs and the file that is refused.
    std::function<std::pair<std::vector<std::string>, std::string>(const Scene&)> plant;
    std::string reason;
};

const CliCase kCliCases[] = {
    {"ABackupInASharedFolder",
     [](const Scene& s) {
         // The picture itself is an ordinary file; the link waits at the name its backup would
         // get, team_backup.bmp for team.bmp.
         const std::string team = s.Picture(s.shared + "/team.bmp", kBob);
         s.Link(s.shared + "/team_backup.bmp");
         return std::pair{std::vector<std::string>{"--in-place", "--backup", team},
                          s.shared + "/team_backup.bmp"};
     },
     Msg::LinkAtNameNotWritten()},
    {"AnOutputNamedByTheUser",
     [](const Scene& s) {
         s.Link(s.shared + "/out.bmp");
         return std::pair{std::vector<std::string>{"-o", s.shared + "/out.bmp",
                                                   s.Picture(s.pictures + "/in.bmp", kAlice)},
                          s.shared + "/out.bmp"};
     },
     Msg::LinkAtNameNotWritten()},
    {"AnOutDirOfAnotherUser",
     [](const Scene& s) {
         // The output takes the input's file name, so a link called in.bmp lies just where Alice's
         // in.bmp would be written.
         s.Link(s.bobs + "/in.bmp");
         return std::pair{std::vector<std::string>{"--out-dir", s.bobs,
                                                   s.Picture(s.pictures + "/in.bmp", kAlice)},
                          s.bobs + "/in.bmp"};
     },
     Msg::LinkAtNameNotWritten()},
    {"AnOutDirThatIsAnothersLink",
     [](const Scene& s) {
         // Here the folder is the link, not the file in it. The input is called authorized_keys so
         // that following the link would land on Alice's key file in her home.
         fs::create_directory_symlink(s.home, s.shared + "/out");
         Own(s.shared + "/out", kBob, kBobGroup, 0);
         return std::pair{
             std::vector<std::string>{"--out-dir", s.shared + "/out",
                                      s.Picture(s.pictures + "/authorized_keys", kAlice)},
             s.shared + "/out/authorized_keys"};
     },
     Msg::OthersLinkNotFollowed()},
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.name;
}

class PlantedLinksCli : public ::testing::TestWithParam<CliCase> {};

TEST_P(PlantedLinksCli, RefusesAndLeavesTheVictimsFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, for the scratch users and their files";
    const CliCase& c = GetParam();
    const Scene scene;
    auto [args, refused] = c.plant(scene);
    // Copied before the command is put in front, as the insertion may move the strings.
    const std::string input = args.back();
    const auto secret = ReadBytes(scene.secret);
    args.insert(args.begin(), {"fill", "--fill", "1,2,3", "--all"});

    // Run as Alice, because root's rights would not show what happens to an ordinary user.
    const test::CliRun run = test::RunCli(scene.dir, args, {.user = test::kAliceUser});

    EXPECT_EQ(run.status, 1);
    // The whole of the error output is compared, so a second message or another reason fails as
    // well.
    EXPECT_EQ(run.err, input + ": " + Msg::FileCreate(refused, c.reason) + "\n");
    EXPECT_EQ(ReadBytes(scene.secret), secret);
    // The mode must still be exactly 0600: a file rewritten with the same bytes but opened to
    // others would pass the check above.
    EXPECT_EQ(fs::status(scene.secret).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedLinksCli, ::testing::ValuesIn(kCliCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace rindel
