#include "runners/BatchFill.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "formats/BmpWriter.h"
#include "formats/FileNames.h"
#include "formats/FormatFixtures.h"
#include "formats/Formats.h"
#include "formats/PictureFile.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <unistd.h>
#include <utility>

namespace rindel {
namespace {

using test::MakePicture;
using test::PixelsOf;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

constexpr Rgb kRed{255, 0, 0}, kBlack{0, 0, 0}, kFill{0, 255, 0};

// Every picture a different size and pattern, so a file written with another's
// result shows; red is kept, the rest is filled.
Bitmap Original(std::size_t i) {
    const int side = 3 + static_cast<int>(i % 5);
    return MakePicture(side, side + 1, [i](int x, int y) {
        return (x + y + static_cast<int>(i)) % 3 == 0 ? kRed
                                                      : Rgb{x * 9, y * 7, 40 + static_cast<int>(i)};
    });
}

std::vector<Rgb> Filled(std::size_t i) {
    std::vector<Rgb> pixels = PixelsOf(Original(i));
    for (Rgb& pixel : pixels)
        if (!(pixel == kRed))
            pixel = kFill;
    return pixels;
}

struct Batch {
    TempDir dir;
    std::vector<std::string> paths;
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<std::size_t> finished;
    std::vector<std::int32_t> missingRows; // as heard with each finished file
    std::vector<FileOutcome> outcomes;     // the same
    std::mutex mutex;
    std::condition_variable told;

    // count files, every third a PNG; written by the encoders, as a user's would be.
    explicit Batch(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const bool png = i % 3 == 2;
            paths.push_back(dir.File("p" + std::to_string(i) + (png ? ".png" : ".bmp")));
            WritePicture(Original(i), paths.back(), png ? PictureFormat::Png : PictureFormat::Bmp);
            bytes.push_back(ReadBytes(paths.back()));
        }
    }
    // The failed file and its reason, as the batch told them.
    std::optional<std::pair<std::size_t, std::string>> failed;

    std::size_t Run(bool backup, std::stop_token stop = {}, const PictureReader& read = {}) {
        const SpecifiedColorTable table = test::MakeTable({{"255", "0", "0"}});
        return FillFilesInPlace(
            paths, CompiledTable(table), kFill, NearOptions{}, backup,
            [this](std::size_t done, std::int32_t missing, FileOutcome outcome) {
                {
                    const std::lock_guard lock(mutex);
                    finished.push_back(done);
                    missingRows.push_back(missing);
                    outcomes.push_back(outcome);
                }
                told.notify_all();
            },
            std::move(stop), read,
            [this](std::size_t file, const std::string& reason) {
                EXPECT_FALSE(failed) << "told of a second failure";
                failed.emplace(file, reason);
            });
    }
    // Until the files before file i are told of.
    void WaitForFilesBefore(std::size_t i) {
        std::unique_lock lock(mutex);
        told.wait(lock, [&] { return finished.size() >= i; });
    }
    std::vector<Rgb> PixelsAt(std::size_t i) const {
        return PixelsOf(ReadPicture(paths[i]).Picture);
    }
};

constexpr std::size_t kNoStop = ~std::size_t{0};

std::vector<std::size_t> OneTo(std::size_t count) {
    std::vector<std::size_t> items;
    for (std::size_t i = 1; i <= count; ++i)
        items.push_back(i);
    return items;
}

TEST(FillFilesInPlace, FillsEveryFileInItsFormatWithByteCopiesAsBackups) {
    for (const bool backup : {false, true}) {
        Batch batch(30);
        batch.Run(backup);
        EXPECT_EQ(batch.finished, OneTo(30));
        std::vector<std::string> names;
        for (std::size_t i = 0; i < batch.paths.size(); ++i) {
            const PictureRead read = ReadPicture(batch.paths[i]);
            EXPECT_EQ(read.Format, i % 3 == 2 ? PictureFormat::Png : PictureFormat::Bmp) << i;
            EXPECT_EQ(PixelsOf(read.Picture), Filled(i)) << i;
            names.push_back(std::filesystem::path(batch.paths[i]).filename());
            if (backup) {
                EXPECT_EQ(ReadBytes(BackupName(batch.paths[i])), batch.bytes[i]) << i;
                names.push_back(std::filesystem::path(BackupName(batch.paths[i])).filename());
            }
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(batch.dir.Names(), names) << "a file left beside the pictures";
    }
}

// The failing file and every file after it are as they were, byte for byte, without
// a backup or anything else beside them; the files before it are done, and the
// progress heard of them alone. The error names the failing file.
TEST(FillFilesInPlace, AFailingFileLeavesItAndTheFilesAfterItUntouched) {
    const struct {
        const char* name;
        std::size_t failing;
        std::function<void(const std::string& path)> spoil;
        std::function<std::string(const std::string& path)> message; // null: the system's
        bool backupWritten = false; // the failing file's own backup
    } cases[] = {
        {"not a picture", 4,
         [](const std::string& path) { WriteBytes(path, std::vector<std::uint8_t>(64, 'x')); },
         [](const std::string&) { return Msg::BadBitmap(); }},
        {"the first file gone", 0, [](const std::string& path) { std::filesystem::remove(path); },
         [](const std::string& path) { return Msg::FileOpen(path, Msg::SystemText(ENOENT)); }},
        {"a JPEG, never written over", 7,
         [](const std::string& path) { WriteBytes(path, test::FlatGreyJpeg(8, 8, 200, 90)); },
         [](const std::string&) { return Msg::BatchCannotOverwrite("JPEG"); }},
        {"the backup cannot be written", 13,
         [](const std::string& path) { std::filesystem::create_directory(BackupName(path)); },
         nullptr},
        {"the last file", 19,
         [](const std::string& path) {
             WriteBytes(path, {'B', 'M', 1, 2, 3});
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Batch batch(20);
        const std::string& failing = batch.paths[c.failing];
        c.spoil(failing);
        const bool failingExists = std::filesystem::is_regular_file(failing);
        const auto failingBytes = failingExists ? ReadBytes(failing) : std::vector<std::uint8_t>{};
        std::vector<std::string> before = batch.dir.Names();
        try {
            batch.Run(true);
            ADD_FAILURE() << "the batch did not fail";
        } catch (const Error& e) {
            ASSERT_TRUE(batch.failed);
            EXPECT_EQ(batch.failed->first, c.failing);
            const std::string& reason = batch.failed->second;
            if (c.message) {
                EXPECT_EQ(reason, c.message(failing));
            } else {
                EXPECT_FALSE(reason.empty());
            }
            const std::string name = std::filesystem::path(failing).filename();
            EXPECT_EQ(e.what(), Msg::BatchFailedAt({name, reason}, c.failing,
                                                   batch.paths.size() - c.failing - 1));
            EXPECT_EQ(std::string(e.what()).find("連続実行を " + name + " で止めました："), 0u);
        }
        EXPECT_EQ(batch.finished, OneTo(c.failing));
        for (std::size_t i = 0; i < c.failing; ++i) {
            EXPECT_EQ(batch.PixelsAt(i), Filled(i)) << i;
            EXPECT_EQ(ReadBytes(BackupName(batch.paths[i])), batch.bytes[i]) << i;
            before.push_back(std::filesystem::path(BackupName(batch.paths[i])).filename());
        }
        EXPECT_EQ(std::filesystem::is_regular_file(failing), failingExists);
        if (failingExists) {
            EXPECT_EQ(ReadBytes(failing), failingBytes);
        }
        for (std::size_t i = c.failing + 1; i < batch.paths.size(); ++i)
            EXPECT_EQ(ReadBytes(batch.paths[i]), batch.bytes[i]) << i;
        std::sort(before.begin(), before.end());
        EXPECT_EQ(batch.dir.Names(), before) << "a backup or temporary file after the failure";
    }
}

// Another program puts a file in place of the one being filled (mv new.bmp p.bmp) once
// it is read: its file is kept, and neither the result nor the backup is written.
TEST(FillFilesInPlace, AFileReplacedDuringTheRunIsKept) {
    TempDir dir;
    const std::string path = dir.File("p.bmp");
    SaveBmpFile(MakePicture(600, 400, [](int x, int y) { return Rgb{x % 256, y % 256, 7}; }), path);
    SaveBmpFile(Original(1), dir.File("new.bmp"));
    const auto theirs = ReadBytes(dir.File("new.bmp"));
    const auto readThenReplaced = [&](const std::string& file) {
        PictureRead read = ReadPicture(file);
        std::filesystem::rename(dir.File("new.bmp"), file);
        return read;
    };
    std::string reason;
    const CompiledTable table(test::MakeTable({{"255", "0", "0"}}));
    EXPECT_THROW(FillFilesInPlace({path}, table, kFill, {}, true, nullptr, {}, readThenReplaced,
                                  [&](std::size_t, const std::string& why) { reason = why; }),
                 Error);
    EXPECT_EQ(reason, Msg::ChangedSinceRead(path));
    EXPECT_EQ(ReadBytes(path), theirs);
    EXPECT_FALSE(std::filesystem::exists(BackupName(path)));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"p.bmp"});
}

// A stop ends the batch between two files: the files before are done with their
// backups, the rest are as they were byte for byte, with nothing beside them.
TEST(FillFilesInPlace, AStopLeavesEveryFileDoneOrUntouched) {
    const struct {
        const char* name;
        std::size_t stopAt; // the file being read when the stop is asked for
        std::size_t done;
    } cases[] = {
        {"before the batch", kNoStop, 0},
        {"the first file", 0, 0},
        {"a middle file", 6, 6},
        {"the last file", 11, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Batch batch(12);
        std::vector<std::string> names = batch.dir.Names();
        std::stop_source stop;
        if (c.stopAt == kNoStop)
            stop.request_stop();
        // The file is read once the files before it are told of, and the stop asked for
        // before it is, so that the stop comes at that file whatever the timing.
        const PictureReader read = [&](const std::string& path) {
            if (c.stopAt < batch.paths.size() && path == batch.paths[c.stopAt]) {
                batch.WaitForFilesBefore(c.stopAt);
                stop.request_stop();
            }
            return ReadPicture(path);
        };
        EXPECT_EQ(batch.Run(true, stop.get_token(), read), c.done);
        EXPECT_EQ(batch.finished, OneTo(c.done));
        for (std::size_t i = 0; i < batch.paths.size(); ++i) {
            if (i < c.done) {
                EXPECT_EQ(batch.PixelsAt(i), Filled(i)) << i;
                EXPECT_EQ(ReadBytes(BackupName(batch.paths[i])), batch.bytes[i]) << i;
                names.push_back(std::filesystem::path(BackupName(batch.paths[i])).filename());
            } else {
                EXPECT_EQ(ReadBytes(batch.paths[i]), batch.bytes[i]) << i;
            }
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(batch.dir.Names(), names) << "a backup or temporary file after the stop";
    }
}

// A BMP whose data ends early is filled with its missing rows black and written whole,
// and each finished file tells how many rows its file lacked.
TEST(FillFilesInPlace, TellsOfTheRowsEachFileLacked) {
    Batch batch(5);
    // p1.bmp is 4 x 5 in rows of 12 bytes, p3.bmp 6 x 7 in rows of 20.
    const struct {
        std::size_t file;
        std::size_t cutBytes;
        std::int32_t missing;
    } cuts[] = {{1, 12, 1}, {3, 45, 3}};
    std::vector<std::int32_t> expected(5, 0);
    for (const auto& cut : cuts) {
        std::vector<std::uint8_t> bytes = batch.bytes[cut.file];
        bytes.resize(bytes.size() - cut.cutBytes);
        WriteBytes(batch.paths[cut.file], bytes);
        expected[cut.file] = cut.missing;
    }
    batch.Run(false);
    EXPECT_EQ(batch.finished, OneTo(5));
    EXPECT_EQ(batch.missingRows, expected);
    for (const auto& cut : cuts) {
        const PictureRead read = ReadPicture(batch.paths[cut.file]);
        EXPECT_EQ(read.MissingRows, 0) << cut.file;
        EXPECT_EQ(read.Picture.Width(), Original(cut.file).Width()) << cut.file;
        EXPECT_EQ(read.Picture.Height(), Original(cut.file).Height()) << cut.file;
    }
}

// A file named twice is filled twice, the second time over the first's result, as one
// file at a time has always done it: which the fill leaves as it is, so that the
// backup stays the file as it was.
TEST(FillFilesInPlace, AFileNamedTwiceIsDoneAgainOverItsResult) {
    Batch batch(6);
    const std::vector<std::uint8_t> original = batch.bytes[1];
    batch.paths.push_back(batch.dir.Path().string() + "/./p1.bmp");
    batch.Run(true);
    EXPECT_EQ(batch.finished, OneTo(7));
    std::vector<FileOutcome> outcomes(7, FileOutcome::Written);
    outcomes[6] = FileOutcome::Unchanged; // read after the first was written
    EXPECT_EQ(batch.outcomes, outcomes);
    EXPECT_EQ(batch.PixelsAt(1), Filled(1));
    EXPECT_EQ(ReadBytes(BackupName(batch.paths[1])), original);
}

// Only a file whose fill changes a pixel is written, and backed up: one filled before,
// or of kept colours only, is left as it is, byte for byte and its backup with it;
// one pixel to fill is enough, in any format, as is a file cut short, whose missing
// rows its result holds.
TEST(FillFilesInPlace, OnlyAFileItsFillChangesIsWritten) {
    Batch batch(6);
    const auto filled = [&](std::size_t i, std::function<void(Bitmap&)> change = {}) {
        Bitmap picture = MakePicture(Original(i).Width(), Original(i).Height(), [&](int x, int y) {
            return Filled(i)[static_cast<std::size_t>(y * Original(i).Width() + x)];
        });
        if (change)
            change(picture);
        return picture;
    };
    const auto onePixel = [](Bitmap& picture) { picture.PixelRow(picture.Height() - 1)[0] = 9; };
    const struct {
        const char* name;
        std::function<void(const std::string& path, std::size_t i)> make;
        FileOutcome outcome;
    } cases[] = {
        {"as read", {}, FileOutcome::Written},
        {"filled before",
         [&](const std::string& path, std::size_t i) {
             WritePicture(filled(i), path, PictureFormat::Bmp);
         },
         FileOutcome::Unchanged},
        {"filled before, a PNG",
         [&](const std::string& path, std::size_t i) {
             WritePicture(filled(i), path, PictureFormat::Png);
         },
         FileOutcome::Unchanged},
        {"one pixel to fill in the last row",
         [&](const std::string& path, std::size_t i) {
             WritePicture(filled(i, onePixel), path, PictureFormat::Png);
         },
         FileOutcome::Written},
        {"of the kept colour only",
         [&](const std::string& path, std::size_t i) {
             const Bitmap red = MakePicture(5, 3, [](int, int) { return kRed; });
             WritePicture(red, path, PictureFormat::Bmp);
             (void)i;
         },
         FileOutcome::Unchanged},
        {"filled before and cut short",
         [&](const std::string& path, std::size_t i) {
             WritePicture(filled(i), path, PictureFormat::Bmp);
             std::vector<std::uint8_t> bytes = ReadBytes(path);
             bytes.resize(bytes.size() - 13); // more than the last row
             WriteBytes(path, bytes);
         },
         FileOutcome::Written},
    };
    ASSERT_EQ(std::size(cases), batch.paths.size());
    std::vector<FileOutcome> expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Every file by the name of a BMP: its content says what it is.
        batch.paths[i] = batch.dir.File("f" + std::to_string(i) + ".bmp");
        if (cases[i].make)
            cases[i].make(batch.paths[i], i);
        else
            WritePicture(Original(i), batch.paths[i], PictureFormat::Bmp);
        batch.bytes[i] = ReadBytes(batch.paths[i]);
        expected.push_back(cases[i].outcome);
    }
    std::vector<std::optional<FileIdentity>> identities;
    for (const std::string& path : batch.paths)
        identities.push_back(IdentityAt(path));
    batch.Run(true);
    EXPECT_EQ(batch.finished, OneTo(std::size(cases)));
    EXPECT_EQ(batch.outcomes, expected);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const bool written = cases[i].outcome == FileOutcome::Written;
        EXPECT_EQ(IdentityAt(batch.paths[i]) == identities[i], !written);
        EXPECT_EQ(ReadBytes(batch.paths[i]) == batch.bytes[i], !written);
        EXPECT_EQ(std::filesystem::exists(BackupName(batch.paths[i])), written);
        if (written) {
            EXPECT_EQ(ReadBytes(BackupName(batch.paths[i])), batch.bytes[i]);
        }
    }
}

// A run that stopped at a file it cannot write (a JPEG), run again: the files it did
// are left as they are, so that their backups are still the files as they were first.
TEST(FillFilesInPlace, ARunAgainKeepsTheBackupsOfTheFilesDone) {
    Batch batch(12);
    constexpr std::size_t kJpeg = 7;
    WriteBytes(batch.paths[kJpeg], test::FlatGreyJpeg(8, 8, 200, 90));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the first run" : "run again");
        std::vector<std::optional<FileIdentity>> identities;
        for (const std::string& path : batch.paths)
            identities.push_back(IdentityAt(path));
        batch.finished.clear();
        batch.outcomes.clear();
        batch.failed.reset();
        EXPECT_THROW(batch.Run(true), Error);
        EXPECT_EQ(batch.finished, OneTo(kJpeg));
        EXPECT_EQ(batch.outcomes,
                  std::vector<FileOutcome>(kJpeg, run == 0 ? FileOutcome::Written
                                                           : FileOutcome::Unchanged));
        for (std::size_t i = 0; i < kJpeg; ++i) {
            EXPECT_EQ(batch.PixelsAt(i), Filled(i)) << i;
            EXPECT_EQ(ReadBytes(BackupName(batch.paths[i])), batch.bytes[i]) << i;
            if (run == 1) {
                EXPECT_EQ(IdentityAt(batch.paths[i]), identities[i]) << i;
            }
        }
        for (std::size_t i = kJpeg + 1; i < batch.paths.size(); ++i)
            EXPECT_EQ(ReadBytes(batch.paths[i]), batch.bytes[i]) << i;
    }
}

} // namespace
} // namespace rindel
