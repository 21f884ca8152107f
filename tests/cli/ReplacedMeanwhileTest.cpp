// A picture replaced at its name while it is filled in place (mv new.bmp pic.bmp from
// another shell): the new file is kept and nothing is written over it, whether the
// picture is read whole or in bands. Run in a child, stopped while it reads.
#include "cli/CliRun.h"
#include "cli/Commands.h"
#include "cli/StreamedPaint.h"
#include "core/Messages.h"
#include "formats/BmpWriter.h"
#include "formats/FileNames.h"
#include "support/Child.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rindel {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;

struct Outcome {
    bool caught = false; // stopped while it read, and replaced then
    int status = -1;
    std::string err;
};

// Fills pic.bmp in place in a child; once the child has read from it, stops the child,
// puts new.bmp in its place and lets it go on.
Outcome FillWhileReplaced(const TempDir& dir, bool streamed, bool backup) {
    const std::string path = dir.File("pic.bmp");
    const test::StoppedRun run = test::StopAtFirst(
        path, IN_ACCESS,
        [&] {
            const int err = ::open(dir.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, STDERR_FILENO);
            cli::SetStreamSettings({streamed ? 0 : UINT64_MAX, 1});
            cli::FillOptions options;
            options.fill = "1,2,3";
            options.all = true;
            options.inPlace = true;
            options.backup = backup;
            options.inputs = {path};
            return cli::RunFill(options);
        },
        [&](pid_t) { fs::rename(dir.File("new.bmp"), path); });
    if (!run.stopped)
        fs::rename(dir.File("new.bmp"), path);
    return {run.stopped,
            WIFEXITED(run.status) ? WEXITSTATUS(run.status) : 128 + WTERMSIG(run.status),
            test::ReadText(dir.File("err"))};
}

TEST(ReplacedMeanwhile, TheFilePutInPlaceDuringTheRunIsKept) {
    const Bitmap original = test::MakePicture(600, 400, [](int x, int y) {
        return Rgb{x % 256, y % 256, 7};
    });
    const Bitmap other = test::MakePicture(5, 3, [](int x, int) { return Rgb{x, 9, 9}; });
    for (const bool streamed : {false, true}) {
        for (const bool backup : {false, true}) {
            SCOPED_TRACE(std::string(streamed ? "in bands" : "whole") +
                         (backup ? ", with a backup" : ""));
            bool refused = false;
            // An attempt in which the child was done before it was stopped does not count.
            for (int attempt = 0; attempt < 10 && !refused; ++attempt) {
                TempDir dir;
                const std::string path = dir.File("pic.bmp");
                SaveBmpFile(original, path);
                SaveBmpFile(other, dir.File("new.bmp"));
                const auto before = ReadBytes(path);
                const auto theirs = ReadBytes(dir.File("new.bmp"));

                const Outcome outcome = FillWhileReplaced(dir, streamed, backup);

                EXPECT_EQ(ReadBytes(path), theirs);
                refused = outcome.caught && outcome.status == cli::kExitFailed;
                if (refused) {
                    EXPECT_EQ(outcome.err, path + ": " + Msg::ChangedSinceRead(path) + "\n");
                    // A backup made before the file was replaced is of the file read.
                    if (fs::exists(BackupName(path))) {
                        EXPECT_EQ(ReadBytes(BackupName(path)), before);
                    }
                } else {
                    EXPECT_EQ(outcome.status, 0) << outcome.err;
                }
            }
            EXPECT_TRUE(refused) << "never stopped before the end";
        }
    }
}

} // namespace
} // namespace rindel
