#include "cli/Workers.h"

#include "cli/CliRun.h"
#include "core/Bitmap.h"
#include "formats/BmpWriter.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace rindel {

namespace {

using test::RunCli;
using test::TempDir;

} // namespace

// Every write handed over runs once, before the last Hand returns, with never more than
// a few at once in one folder, however many hand them and however small the backlog.
TEST(FolderWriters, EveryWriteRunsOnceAndAFewAtATimeInAFolder) {
    for (const std::uint64_t backlog : {std::uint64_t{1}, std::uint64_t{1} << 20}) {
        SCOPED_TRACE(backlog);
        cli::FolderWriters writers(backlog);
        constexpr int kWrites = 400;
        std::vector<std::atomic<int>> ran(kWrites);
        std::atomic<int> busy[2]{0, 0};
        std::atomic<int> most[2]{0, 0};
        std::vector<std::jthread> workers;
        for (int t = 0; t < 12; ++t)
            workers.emplace_back([&, t] {
                for (int i = t; i < kWrites; i += 12) {
                    const int folder = i % 2;
                    writers.Hand(
                        folder == 0 ? "a/f" + std::to_string(i) : "b/./f", 100, [&, i, folder] {
                            const int now = ++busy[folder];
                            int seen = most[folder];
                            while (now > seen && !most[folder].compare_exchange_weak(seen, now)) {
                            }
                            std::this_thread::yield();
                            ++ran[i];
                            --busy[folder];
                        });
                }
            });
        workers.clear();
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(ran[i], 1) << i;
        for (const auto& m : most)
            EXPECT_LE(m.load(), static_cast<int>(cli::FolderWriters::kPerFolder));
    }
}

// A write that fails in the writers' hands fails its file, told under its own name, and
// the run; the other files are written as a run at one job writes them.
TEST(FolderWriters, AWriteThatFailsFailsItsFileAndTheRunOnly) {
    const TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("p" + std::to_string(i) + ".bmp");
        SaveBmpFile(test::MakePicture(8, 8,
                                      [i](int x, int y) {
                                          return Rgb{i, x * 30, y * 30};
                                      }),
                    dir.File(names.back()));
    }
    // Larger than the files may grow: its write fails as on a full disk.
    names.push_back("big.bmp");
    SaveBmpFile(test::MakePicture(200, 200,
                                  [](int x, int y) {
                                      return Rgb{x, y, 7};
                                  }),
                dir.File("big.bmp"));
    const auto fill = [&](const std::string& out, const std::string& jobs) {
        std::vector<std::string> args{"fill",      "--fill",      "255,0,255", "--keep", "0,0,0",
                                      "--out-dir", dir.File(out), "-j",        jobs};
        for (const std::string& name : names)
            args.push_back(dir.File(name));
        return args;
    };
    std::filesystem::create_directory(dir.File("one"));
    std::filesystem::create_directory(dir.File("many"));
    ASSERT_EQ(RunCli(dir, fill("one", "1")).status, 0);

    const test::CliRun run = RunCli(dir, fill("many", "8"), {.fileSizeLimit = 20000});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(dir.File("big.bmp")), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("p1.bmp"), std::string::npos) << run.err;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        if (name == "big.bmp")
            EXPECT_FALSE(std::filesystem::exists(dir.File("many/big.bmp")));
        else
            EXPECT_EQ(test::ReadBytes(dir.File("many/" + name)),
                      test::ReadBytes(dir.File("one/" + name)));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("many")), {}), 40)
        << "nothing left of the failed write";
}

} // namespace rindel
