/*
 * Checks the texts a batch run shows, against the Msg functions that word them. The first test
 * follows the running text as files are shown and a stop is asked for. The table-driven one
 * reports finished files, may ask for a stop, and compares the closing text, which depends on the
 * stop, the files done and those cut short or left unchanged.
 */
#include "ui/document/BatchProgress.h"

#include "core/Messages.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace rindel::ui {
namespace {

const std::vector<std::string> kFiles = {"/p/a.bmp", "/p/b.png", "/p/c.bmp", "/p/d.bmp"};

TEST(BatchProgress, CountsWhatTheWindowHasShownAndTellsAStop) {
    BatchProgress progress(kFiles);
    EXPECT_EQ(progress.Text(), Msg::BatchProgress(0, 4));
    progress.Shown(2);
    EXPECT_EQ(progress.Text(), Msg::BatchProgress(2, 4));
    EXPECT_TRUE(progress.AskStop());
    EXPECT_FALSE(progress.AskStop()); // asked once, told once
    EXPECT_EQ(progress.Text(), Msg::BatchStopping(2, 4));
    // The count goes on after a stop is asked for, since a file under way may still finish; only
    // the wording stays that of stopping.
    progress.Shown(3);
    EXPECT_EQ(progress.Text(), Msg::BatchStopping(3, 4));
}

// A file finished: done (from 1), rows missing, and whether it was left as it was.
struct Finish {
    // One more than the file's index in kFiles, so {2, 5, W} is b.png.
    std::size_t Done;
    // Above 0 marks the file as cut short. The notices count such files, not their rows: 5 and 9
    // missing rows make 2 files.
    std::int32_t MissingRows;
    FileOutcome Outcome;
};

struct EndCase {
    const char* Name;
    std::vector<Finish> Finished;
    bool Stop;
    bool Failed;
    std::size_t Done;
    // The text on display as the run ends, which EndText gives back or adds to when neither a stop
    // nor missing rows replace it.
    std::string Shown;
    std::string Expected;
};

// GoogleTest finds this by argument lookup and names the case in its output instead of dumping the
// struct's bytes.
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.Name;
}

class BatchProgressEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(BatchProgressEndTest, TellsHowTheRunEnded) {
    const EndCase& c = GetParam();
    BatchProgress progress(kFiles);
    for (const Finish& f : c.Finished)
        progress.Finished(f.Done, f.MissingRows, f.Outcome);
    if (c.Stop)
        progress.AskStop();
    EXPECT_EQ(progress.EndText(c.Failed, c.Done, c.Shown), c.Expected);
}

constexpr auto W = FileOutcome::Written;
constexpr auto U = FileOutcome::Unchanged;
// Stands between the parts of a joined closing text. Defined above kEndCases, whose initialisers
// read it at start-up in order of definition.
const std::string kSpace = "　";

// The parts come in a fixed order: stopped, missing rows, unchanged. Missing rows replace a plain
// count, but follow a stop's text; unchanged files are added after whatever is there, with no
// space in front when nothing was shown.
const EndCase kEndCases[] = {
    {"AllDoneKeepsTheLastCount",
     {{1, 0, W}, {2, 0, W}, {3, 0, W}, {4, 0, W}},
     false,
     false,
     4,
     Msg::BatchProgress(4, 4),
     Msg::BatchProgress(4, 4)},
    {"StoppedPartWay",
     {{1, 0, W}, {2, 0, W}},
     true,
     false,
     2,
     Msg::BatchStopping(2, 4),
     Msg::BatchStopped(2, 4)},
    // The stop came while the last file was written: nothing was left undone.
    {"StoppedAfterTheLast",
     {{1, 0, W}, {2, 0, W}, {3, 0, W}, {4, 0, W}},
     true,
     false,
     4,
     Msg::BatchStopping(4, 4),
     Msg::BatchProgress(4, 4)},
    {"FailedKeepsTheLastCount",
     {{1, 0, W}},
     false,
     true,
     1,
     Msg::BatchProgress(1, 4),
     Msg::BatchProgress(1, 4)},
    {"FilesCutShortByTheFirstsName",
     {{1, 0, W}, {2, 5, W}, {3, 0, W}, {4, 9, W}},
     false,
     false,
     4,
     Msg::BatchProgress(4, 4),
     Msg::BatchMissingRowsNotice("b.png", 2)},
    {"CutShortAfterAStop",
     {{1, 3, W}},
     true,
     false,
     1,
     Msg::BatchStopping(1, 4),
     Msg::BatchStopped(1, 4) + kSpace + Msg::BatchMissingRowsNotice("a.bmp", 1)},
    {"CutShortThenFailed",
     {{1, 3, W}},
     false,
     true,
     1,
     Msg::BatchProgress(1, 4),
     Msg::BatchMissingRowsNotice("a.bmp", 1)},
    {"UnchangedAfterTheCount",
     {{1, 0, W}, {2, 0, U}, {3, 0, U}, {4, 0, W}},
     false,
     false,
     4,
     Msg::BatchProgress(4, 4),
     Msg::BatchProgress(4, 4) + kSpace + Msg::BatchUnchangedNotice("b.png", 2)},
    {"UnchangedWithNothingShown",
     {{1, 0, U}},
     false,
     true,
     1,
     "",
     Msg::BatchUnchangedNotice("a.bmp", 1)},
    {"CutAndUnchangedAfterAStop",
     {{1, 0, U}, {2, 4, W}},
     true,
     false,
     2,
     Msg::BatchStopping(2, 4),
     Msg::BatchStopped(2, 4) + kSpace + Msg::BatchMissingRowsNotice("b.png", 1) + kSpace +
         Msg::BatchUnchangedNotice("a.bmp", 1)},
};

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BatchProgressEndTest, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace rindel::ui
