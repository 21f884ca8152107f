/*
 * Runs the main window's batch over files in a temporary directory and compares what is on disk,
 * which boxes were asked, and what the window locked and painted meanwhile. A test queues the
 * answers in prompts, loads through OpenPictures, sets fill and table, then calls RunBatch, which
 * comes back once the run has ended. So whatever must happen during a run is arranged before that
 * call: WhenReady waits for a condition, and a HeldRead stops the run at one file until it is
 * released. Watcher records from inside the event loop, and has to be cleared after the set-up, or
 * its records mix with those of the run. Expected pixels are computed here from the generated
 * pictures, not taken from the window.
 */
#include "HeldRead.h"
#include "MainWindowFixture.h"

#include "core/Bitmap.h"
#include "core/Messages.h"
#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "formats/FileNames.h"
#include "formats/FormatFixtures.h"
#include "formats/Formats.h"
#include "support/BmpBuilder.h"
#include "support/Fixtures.h"
#include "support/PngBytes.h"
#include "support/Printers.h"
#include "support/TempDir.h"
#include "ui/platform/BatchFileList.h"
#include "ui/platform/ImageView.h"
#include "ui/platform/TableGrid.h"
#include "ui/uMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTreeWidgetItem>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace rindel::ui::test {
namespace {

using rindel::test::MakePicture;
using rindel::test::PixelsOf;
using rindel::test::ReadBytes;
using rindel::test::TableRow;
using rindel::test::TempDir;
using rindel::test::WriteBytes;

// Three pictures of different sizes and colours, so a file written with another's
// result shows.
const std::function<Rgb(int, int)> kPatterns[] = {
    [](int x, int) {
        // One row of the 4 by 2 picture is red, green, blue, white, so a table of red and blue
        // keeps two of its four columns.
        const Rgb colours[] = {kRed, kGreen, kBlue, kWhite};
        return colours[x % 4];
    },
    [](int x, int y) { return (x + y) % 2 ? kRed : kGreen; },
    [](int x, int y) {
        // The colour differs at each x, so pixels written in the wrong place show as well.
        return Rgb{10 * x, 20 * y, 255};
    },
};
// Paired with kPatterns by index, as Original reads both: an entry added to one needs its partner
// in the other. The third picture is one row high, so its colours run from {0, 0, 255} to {40, 0,
// 255}. It has no red at all, and a table of red alone fills it completely, which several tests
// below rely on.
const QSize kSizes[] = {{4, 2}, {3, 3}, {5, 1}};

// Decodes the file as a bitmap whatever its extension, which suits the b.png that LoadThree writes
// with bitmap bytes. Files holding real PNG, JPEG or icon bytes are compared through ReadBytes
// instead.
std::vector<Rgb> FilePixels(const std::string& path) {
    Bitmap picture;
    picture = LoadBmpFile(path);
    return PixelsOf(picture);
}

// The result the fill must give, worked out pixel by pixel.
std::vector<Rgb> Filled(std::vector<Rgb> pixels, const std::vector<Rgb>& kept, Rgb fill) {
    // Exact matches only: red, green, blue, white with red and blue kept and a black fill gives
    // red, black, blue, black. Nearness is not modelled, so the test of the near settings writes
    // its results out by hand.
    for (Rgb& pixel : pixels) {
        if (std::find(kept.begin(), kept.end(), pixel) == kept.end())
            pixel = fill;
    }
    return pixels;
}

// Object names, in the order in which the run disables them and later enables them again.
// LockSequence compares that order too, so a control moved in the window's locking has to move
// here. Each name must be found in the window, since Watcher uses what findChild gives without a
// check.
const char* const kLocked[] = {
    "BtnRenZikkou", "Button1", "Button2",        "Button4",  "Button5",     "Button6",
    "Button7",      "Button8", "BtnGridSyokika", "ChkBoxBU", "SeTolerance", "CbMetric",
    "ChkBoxSnap",   "eRed",    "eGreen",         "eBlue",    "StrGrid1"};
// Locked after the others, and unlocked only while snapping is ticked.
const char* const kEdges = "ChkBoxEdges";

// Watches the window while a run goes on: every change of the locked controls'
// enabled state in the order made, and the status text each time it is painted from
// the moment the run locks the controls (what the look before the run lets paint is
// the mode text as it was).
class Watcher : public QObject {
public:
    // The state after the change, not before it: Enabled false means that the control has just
    // been locked.
    struct Change {
        std::string Name;
        bool Enabled;
        friend bool operator==(const Change&, const Change&) = default;
    };
    // Equality takes in both fields, so the same text painted once locked and once unlocked counts
    // as two entries.
    struct Painted {
        std::string Status;
        bool Locked; // the batch button was disabled at the time
        friend bool operator==(const Painted&, const Painted&) = default;
    };
    std::vector<Change> Changes;
    std::vector<Painted> Paints;

    // Filters on the locked controls see their enabled changes; the one on the status label sees
    // its paints. The edges box is added apart from kLocked because it gives changes only in runs
    // with snapping ticked.
    explicit Watcher(TMain1& main) : m_main(main) {
        for (const char* name : kLocked)
            main.findChild<QWidget*>(name)->installEventFilter(this);
        main.findChild<QWidget*>(kEdges)->installEventFilter(this);
        m_status = main.findChild<QLabel*>("StatusBar1");
        m_status->installEventFilter(this);
    }
    // Forgets the lock as well as the records, so that status paints are again ignored until the
    // next run disables something. Needed after loading and between two runs of one test.
    void Clear() {
        Changes.clear();
        Paints.clear();
        m_locked = false;
    }

protected:
    // Sees each event before the widget does. Enabled changes are stored with the widget's name;
    // paints of the status label are stored with the text and the lock state of that moment.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            // The filter is installed on widgets alone, so the cast holds. Qt sends this event
            // after the state has changed, hence isEnabled gives the new state.
            auto* widget = static_cast<QWidget*>(watched);
            Changes.push_back({widget->objectName().toStdString(), widget->isEnabled()});
            m_locked = true;
        } else if (event->type() == QEvent::Paint && watched == m_status && m_locked) {
            // The label's text is read as it is about to be drawn, so a text set and replaced
            // without a paint between is not recorded: the tests check what a user could have
            // seen.
            const Painted painted{m_status->text().toStdString(),
                                  !m_main.BtnRenZikkou->isEnabled()};
            // A label may be painted several times with the same text, for reasons of the
            // platform. Neighbouring equal entries are merged: paints of 1/3, 1/3, 2/3 give two
            // entries.
            if (Paints.empty() || !(Paints.back() == painted))
                Paints.push_back(painted);
        }
        // The event goes on to the widget; returning true would keep the label from painting and
        // the controls from reacting.
        return false;
    }

private:
    TMain1& m_main;
    QLabel* m_status = nullptr;
    // Set by the first enabled change since Clear and left set by the unlocking, so the text
    // painted after the end of a run is still recorded, then with Locked false.
    bool m_locked = false;
};

// Covers kLocked only. A test with snapping ticked adds the change of the edges box itself, after
// the others.
std::vector<Watcher::Change> LockSequence(bool enabled) {
    std::vector<Watcher::Change> changes;
    for (const char* name : kLocked)
        changes.push_back({name, enabled});
    return changes;
}

// Holds what the batch tests share: a window already shown, a directory for the files, and a
// Watcher on that window. The helpers load known pictures and compare the window, the list and the
// locks with what is expected.
class MainWindowBatchTest : public MainWindowFixture<> {
protected:
    MainWindowBatchTest() {
        main.show();
        // Lets the events of the first showing pass before a test begins, as paints happen only in
        // a shown window.
        QApplication::processEvents();
    }

    // Writes the three pictures, named as given, and loads them into batch mode.
    std::vector<std::string> LoadThree(const std::vector<std::string>& names) {
        // At most three names, since Original indexes tables of three. The position in the list,
        // not the name, decides which picture a file gets.
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < names.size(); ++i) {
            paths.push_back(dir.File(names[i]));
            // Bitmap bytes are written under whatever extension the name has.
            SaveBmpFile(Original(i), paths.back());
        }
        // The answer has to be queued before the command, which asks for the files while it runs.
        prompts.OpenPicturesAnswers.push_back(paths);
        OpenPictures();
        // Taking the log also empties it, so that a test's own check of the boxes starts from
        // nothing.
        EXPECT_EQ(prompts.Take(), (std::vector<Asked>{{Asked::Kind::OpenPictures, ""}}));
        // Events still pending from the load are handled first; cleared the other way round, they
        // would be recorded as part of the run.
        QApplication::processEvents();
        watcher.Clear();
        return paths;
    }
    // Built anew at each call from the tables, for i from 0 to 2. The expected pixels thus stay
    // right after the run has overwritten the files.
    static Bitmap Original(std::size_t i) {
        return MakePicture(kSizes[i].width(), kSizes[i].height(), kPatterns[i]);
    }
    // The texts without the lock state, for tests that care only about the order in which the
    // counts were shown.
    std::vector<std::string> Statuses() const {
        std::vector<std::string> texts;
        for (const Watcher::Painted& p : watcher.Paints)
            texts.push_back(p.Status);
        return texts;
    }
    // The loaded first picture is still what the window shows and works on.
    void ExpectWindowStateAsLoaded(const std::string& firstPath) {
        // Compared with the generated picture and not with the file, which a run has usually
        // overwritten by now: the panes and the work bitmap must not follow the file on disk.
        const std::vector<Rgb> first = PixelsOf(Original(0));
        EXPECT_EQ(PixelsOf(main.Image1->Picture()), first);
        EXPECT_EQ(PixelsOf(main.Image2->Picture()), first);
        EXPECT_EQ(PixelsOf(main.WorkBmp()), first);
        EXPECT_EQ(main.FilePath(), firstPath);
    }
    std::vector<BatchFileList::State> ListStates() const {
        std::vector<BatchFileList::State> states;
        for (std::size_t i = 0; i < main.ListView1->Count(); ++i)
            states.push_back(main.ListView1->StateOf(i));
        return states;
    }
    // The words in the row, where ListStates gives the state behind them; the tests check both, as
    // one could change without the other.
    std::string StateText(int row) const {
        return main.ListView1->topLevelItem(row)->text(BatchFileList::StateColumn).toStdString();
    }
    void ExpectUnlocked() {
        for (const char* name : kLocked)
            EXPECT_TRUE(main.findChild<QWidget*>(name)->isEnabled()) << name;
        // The edges box must not simply come back enabled: with snapping unticked it stays
        // disabled after the run.
        EXPECT_EQ(main.ChkBoxEdges->isEnabled(), main.ChkBoxSnap->isChecked());
    }

    TempDir dir;
    // Declared here and so built after the window of the base class and destroyed before it. Qt
    // drops the filters of a destroyed object, so the window's own end reaches no dead Watcher.
    Watcher watcher{main};
};

TEST_F(MainWindowBatchTest, FillsAndOverwritesEveryFileWithOrWithoutBackups) {
    for (bool backup : {false, true}) {
        SCOPED_TRACE(backup ? "with backups" : "without backups");
        // The names in the directory are compared as a whole below, so files of the pass before
        // must be gone.
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directory(dir.Path());
        // The second file is a bitmap under another extension: read as one all the same.
        const std::vector<std::string> paths = LoadThree({"a.bmp", "b.png", "c.bmp"});
        SetFill("0", "0", "0");
        SetTable({{"255", "0", "0"}, {"0", "0", "255"}});
        main.ChkBoxBU->setChecked(backup);
        // The checks follow directly, with no waiting: the run has ended when this returns.
        RunBatch();

        EXPECT_TRUE(prompts.Take().empty());
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(paths[i]);
            const std::vector<Rgb> original = PixelsOf(Original(i));
            // For a.bmp each row goes from red, green, blue, white to red, black, blue, black. In
            // b.png the red half of the pixels stays and the green half turns black.
            EXPECT_EQ(FilePixels(paths[i]), Filled(original, {kRed, kBlue}, kBlack));
            if (backup) {
                EXPECT_EQ(FilePixels(rindel::BackupName(paths[i])), original);
            }
        }
        // A backup keeps the name's picture extension: it is the file's bytes as read.
        const std::vector<std::string> backups{"a_backup.bmp", "b_backup.png", "c_backup.bmp"};
        std::vector<std::string> names{"a.bmp", "b.png", "c.bmp"};
        if (backup)
            names.insert(names.end(), backups.begin(), backups.end());
        // Compared as ordered lists, so the expected names are sorted after the backups have been
        // appended.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(dir.Names(), names);

        // Each file's progress was painted while the controls were still locked.
        EXPECT_EQ(watcher.Paints,
                  (std::vector<Watcher::Painted>{
                      {"状況：1/3", true}, {"状況：2/3", true}, {"状況：3/3", true}}));
        EXPECT_EQ(Status(), "状況：3/3");
        // The controls are unlocked in the same order as they were locked, not in reverse. The
        // edges box gives no entry: with snapping unticked it is disabled before the run, and
        // disabling it again changes nothing.
        std::vector<Watcher::Change> changes = LockSequence(false);
        const std::vector<Watcher::Change> unlock = LockSequence(true);
        changes.insert(changes.end(), unlock.begin(), unlock.end());
        EXPECT_EQ(watcher.Changes, changes);
        ExpectUnlocked();
        ExpectWindowStateAsLoaded(paths[0]);
        EXPECT_TRUE(main.BtnRenZikkou->isVisible());
    }
}

// Backups are the files' own bytes: an RLE file stays a few bytes, alpha stays.
TEST_F(MainWindowBatchTest, BackupsAreByteCopiesOfTheFilesRead) {
    using rindel::test::BmpBuilder;
    // Both files hold something that their colours alone do not tell: compressed rows in one, a
    // fourth byte per pixel in the other. A backup encoded again from the pixels could match in
    // colour and still differ, so bytes are compared.
    const std::vector<std::vector<std::uint8_t>> files = {
        BmpBuilder()
            .Size(300, 1)
            .BitCount(8)
            .Compression(1)
            .Palette({kRed})
            .Pixels({200, 0, 100, 0, 0, 1})
            .Build(),
        BmpBuilder().Size(2, 1).BitCount(32).Row({0, 0, 255, 0x80, 255, 0, 0, 0x40}).Build(),
    };
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < files.size(); ++i) {
        paths.push_back(dir.File("p" + std::to_string(i) + ".bmp"));
        WriteBytes(paths.back(), files[i]);
    }
    prompts.OpenPicturesAnswers.push_back(paths);
    OpenPictures();
    prompts.Take();
    SetFill("0", "0", "0");
    // Blue alone is kept, so the fill changes both files. A file the fill leaves as it was would
    // be neither rewritten nor backed up, and the checks below would have nothing to look at.
    SetTable({{"0", "0", "255"}});
    main.ChkBoxBU->setChecked(true);
    RunBatch();
    EXPECT_TRUE(prompts.Take().empty());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(ReadBytes(rindel::BackupName(paths[i])), files[i]) << paths[i];
        // Guards the line before: if the run had not touched the file, an equal backup would prove
        // little.
        EXPECT_NE(ReadBytes(paths[i]), files[i]) << paths[i];
    }
}

// The second run fills the first one's results, not the pictures as loaded: black kept
// now, a file of black only is left as it is, with no backup, and told of.
TEST_F(MainWindowBatchTest, RunningTwiceFillsTheFirstResultsAgain) {
    const std::vector<std::string> paths = LoadThree({"a.bmp", "b.bmp", "c.bmp"});
    SetFill("0", "0", "0");
    SetTable({{"255", "0", "0"}});
    RunBatch();
    // The third picture has no red, so the first run has turned it wholly black. Its bytes are
    // kept to show that the second run does not write it again.
    const std::vector<std::uint8_t> blackOnly = ReadBytes(paths[2]);

    // Traced for a row of a.bmp: red, green, blue, white became red, black, black, black; with
    // black kept and a green fill it becomes green, black, black, black. Starting from the loaded
    // picture instead, all four pixels would turn green.
    SetFill("0", "255", "0");
    SetTable({{"0", "0", "0"}});
    // Ticked for the second run only, so the backups must hold the first run's results and not the
    // pictures as loaded.
    main.ChkBoxBU->setChecked(true);
    watcher.Clear();
    RunBatch();

    EXPECT_TRUE(prompts.Take().empty());
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(paths[i]);
        const std::vector<Rgb> first = Filled(PixelsOf(Original(i)), {kRed}, kBlack);
        EXPECT_EQ(FilePixels(paths[i]), Filled(first, {kBlack}, kGreen));
        EXPECT_EQ(FilePixels(rindel::BackupName(paths[i])), first);
    }
    EXPECT_EQ(ReadBytes(paths[2]), blackOnly);
    // No backup either: a copy is made only of a file that is going to change.
    EXPECT_FALSE(std::filesystem::exists(rindel::BackupName(paths[2])));
    const std::string told = "状況：3/3　" + Msg::UnchangedNotice("c.bmp");
    // The last count is painted first by itself and then again with the notice added, which gives
    // four texts for three files.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"状況：1/3", "状況：2/3", "状況：3/3", told}));
    EXPECT_EQ(Status(), told);
    ExpectWindowStateAsLoaded(paths[0]);
}

// A run that ended part-way, by a file it could not write or by a stop, then run
// again: the files it had done are left as they are, so that their backups are still
// the files as loaded.
TEST_F(MainWindowBatchTest, ARunAgainKeepsTheBackupsOfTheFilesDone) {
    const struct {
        const char* Name;
        bool Stopped; // else the last file's rows end early, as its headers cannot tell
    } cases[] = {{"after a failure", false}, {"after a stop", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directory(dir.Path());
        // The third name ends in png, but its bytes are a bitmap until the failure case replaces
        // them.
        const std::vector<std::string> paths = LoadThree({"a.bmp", "b.bmp", "c.png"});
        if (!c.Stopped) {
            // Done after the load, so the list was made from the good file. Cutting 20 bytes off
            // the end leaves the headers in place: the run starts, does two files and fails on the
            // third.
            const std::vector<std::uint8_t> png = EncodePicture(Original(2), PictureFormat::Png);
            WriteBytes(paths[2], std::vector<std::uint8_t>(png.begin(), png.end() - 20));
        }
        // Read after the spoiling, as these are the bytes the first run finds and has to put into
        // the backups.
        std::vector<std::vector<std::uint8_t>> originals;
        for (const std::string& path : paths)
            originals.push_back(ReadBytes(path));
        SetFill("0", "0", "0");
        SetTable({{"255", "0", "0"}});
        main.ChkBoxBU->setChecked(true);
        if (c.Stopped) {
            // Stopped while the second file is read, once the first is done.
            HeldRead held(paths[1]);
            main.SetPictureReader(held.Reader());
            WhenReady(
                main, [&] { return Status() == "状況：1/3"; },
                [&] {
                    // The stop is asked for while the second file is held, and only then is the
                    // read let go. Released first, the run might finish that file before it saw
                    // the key.
                    QTest::keyClick(&main, Qt::Key_Escape);
                    held.Release();
                });
            RunBatch();
            // held ends with this block, so the window gets the plain reader back here; the second
            // run needs it too, to read b.bmp without being stopped.
            main.SetPictureReader(&ReadPicture);
        } else {
            RunBatch();
        }
        // After the stop only a.bmp is done; after the failure a.bmp and b.bmp are. The failure
        // also shows one box, while the stop shows none.
        const std::size_t done = c.Stopped ? 1 : 2;
        EXPECT_EQ(prompts.Take().size(), c.Stopped ? 0u : 1u);
        std::vector<std::vector<std::uint8_t>> results;
        for (std::size_t i = 0; i < done; ++i) {
            EXPECT_EQ(ReadBytes(rindel::BackupName(paths[i])), originals[i]) << paths[i];
            results.push_back(ReadBytes(paths[i]));
            EXPECT_NE(results.back(), originals[i]) << paths[i];
        }

        watcher.Clear();
        // Same settings as before: in a finished file red is kept and black is filled with black,
        // so nothing changes. Were it written all the same, its backup would be replaced by the
        // filled picture and the loaded one lost.
        RunBatch();
        // The cut file is still cut, so the failing case fails again with its one box.
        EXPECT_EQ(prompts.Take().size(), c.Stopped ? 0u : 1u);
        for (std::size_t i = 0; i < done; ++i) {
            SCOPED_TRACE(paths[i]);
            EXPECT_EQ(ReadBytes(rindel::BackupName(paths[i])), originals[i]);
            EXPECT_EQ(ReadBytes(paths[i]), results[i]);
            EXPECT_EQ(main.ListView1->StateOf(i), BatchFileList::State::Unchanged);
        }
        // One unchanged file is named by itself, two are told of by the first name and the number.
        // The count stops at 2/3 in the failing case, as the third file fails again.
        const std::string unchanged =
            done == 1 ? Msg::UnchangedNotice("a.bmp") : Msg::BatchUnchangedNotice("a.bmp", done);
        EXPECT_EQ(Status(), (c.Stopped ? "状況：3/3　" : "状況：2/3　") + unchanged);
        if (c.Stopped) {
            // The files that the stopped run never did are done now, for the first time, and their
            // backups hold the loaded bytes.
            for (std::size_t i = 1; i < 3; ++i) {
                EXPECT_EQ(ReadBytes(rindel::BackupName(paths[i])), originals[i]) << paths[i];
                EXPECT_EQ(FilePixels(paths[i]), Filled(PixelsOf(Original(i)), {kRed}, kBlack));
            }
        }
        ExpectUnlocked();
    }
}

TEST_F(MainWindowBatchTest, EveryFileIsFilledByTheNearSettings) {
    // The near red is 5 off in one channel, the near blue 10 and 15 off in two; no channel differs
    // by more than the tolerance of 20. Grey is at least 127 off in each channel and so is filled.
    constexpr Rgb kNearRed{250, 0, 0}, kNearBlue{0, 10, 240}, kGrey{128, 128, 128};
    const std::vector<Rgb> files[] = {{kRed, kNearRed, kGrey}, {kNearBlue, kGreen, kBlue, kRed}};
    // Results are written out pixel by pixel. Without snapping a near colour stays as it is, with
    // snapping it becomes the table's colour: {250, 0, 0} stays or turns into {255, 0, 0}. The
    // edges setting gives the same pixels as plain snapping for these rows.
    const struct {
        const char* Name;
        NearSetting Setting;
        std::vector<Rgb> Results[2];
    } cases[] = {
        {"near kept", {20, "RGB"}, {{kRed, kNearRed, kBlack}, {kNearBlue, kBlack, kBlue, kRed}}},
        {"near snapped", {20, "RGB", true}, {{kRed, kRed, kBlack}, {kBlue, kBlack, kBlue, kRed}}},
        {"snapped at edges",
         {20, "RGB", true, true},
         {{kRed, kRed, kBlack}, {kBlue, kBlack, kBlue, kRed}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < std::size(files); ++i) {
            // Written anew for each case, since the run of the case before has overwritten the
            // files.
            paths.push_back(dir.File("n" + std::to_string(i) + ".bmp"));
            SaveBmpFile(
                MakePicture(static_cast<int>(files[i].size()), 1,
                            [&](int x, int) { return files[i][static_cast<std::size_t>(x)]; }),
                paths.back());
        }
        prompts.OpenPicturesAnswers.push_back(paths);
        OpenPictures();
        prompts.Take();
        SetFill("0", "0", "0");
        SetTable({{"255", "0", "0"}, {"0", "0", "255"}});
        SetNear(main, c.Setting);
        // Comes after SetNear on purpose: ticking the snap box enables the edges box, and that
        // change would otherwise stand in front of the run's own.
        watcher.Clear();
        RunBatch();

        EXPECT_TRUE(prompts.Take().empty());
        for (std::size_t i = 0; i < std::size(files); ++i)
            EXPECT_EQ(FilePixels(paths[i]), c.Results[i]) << paths[i];
        // The edges box is locked with the rest, and comes back only beside a ticked snap.
        std::vector<Watcher::Change> changes = LockSequence(false);
        if (c.Setting.Snap)
            changes.push_back({kEdges, false});
        const std::vector<Watcher::Change> unlock = LockSequence(true);
        changes.insert(changes.end(), unlock.begin(), unlock.end());
        if (c.Setting.Snap)
            changes.push_back({kEdges, true});
        EXPECT_EQ(watcher.Changes, changes);
        ExpectUnlocked();
    }
}

// A file that fails once the run is under way, past the look at the headers before it.
struct FailureCase {
    const char* Name;
    // Whether backups are ticked. The directory in the way of a backup matters only when one is to
    // be written.
    bool Backup;
    // Done to the middle file once loaded, or, DuringRun, as the run comes to read it.
    std::function<void(const std::string& path)> Spoil;
    bool DuringRun;
    // Why it failed; nullptr where the system's wording is not ours to fix.
    std::function<std::string(const std::string& path)> Reason;
    bool MiddleKept; // the middle file is still there, byte for byte as before the run
};

// The middle file is the one spoilt, so that one file before it is done and one after it is not
// reached. The last two cases are spoilt as the file is read, too late for the look before the run
// to notice. When the backup cannot be written the file itself must stay as it was: it is not
// overwritten without its backup.
const FailureCase kFailures[] = {
    {"pixels that cannot be read", true,
     [](const std::string& path) {
         // Puts a PNG of the same 3 by 3 picture in place of the loaded bitmap, with its pixel
         // data spoilt but headers that still pass the look before the run.
         WriteBytes(path, rindel::test::SpoilPngPixels(
                              EncodePicture(MakePicture(3, 3, kPatterns[1]), PictureFormat::Png)));
     },
     false,
     [](const std::string& path) { return rindel::test::RefusalOf([&] { ReadPicture(path); }); },
     true},
    {"gone", false, [](const std::string& path) { std::filesystem::remove(path); }, true,
     [](const std::string& path) { return Msg::FileOpen(path, Msg::SystemText(ENOENT)); }, false},
    {"backup cannot be written", true,
     [](const std::string& path) { std::filesystem::create_directory(rindel::BackupName(path)); },
     true, nullptr, true},
};

// The run stops at the file, whose box names it and tells what became of the others;
// the list shows the same.
TEST_F(MainWindowBatchTest, AFailingFileEndsTheRunThere) {
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directory(dir.Path());
        const std::vector<std::string> paths = LoadThree({"a.bmp", "b.png", "c.bmp"});
        if (!c.DuringRun)
            c.Spoil(paths[1]);
        // Taken after a spoiling done beforehand but before one done during the run: in both cases
        // these are the bytes as the run starts.
        const std::vector<std::uint8_t> middleBytes = ReadBytes(paths[1]);
        if (c.DuringRun) {
            // The reader does the spoiling just before it reads the middle file, so the moment is
            // fixed by the run itself and not by a timer. Path and action are captured by value,
            // and the other files are read as usual.
            main.SetPictureReader([middle = paths[1], spoil = c.Spoil](const std::string& path) {
                if (path == middle)
                    spoil(path);
                return ReadPicture(path);
            });
        }
        SetFill("0", "0", "0");
        SetTable({{"255", "0", "0"}});
        main.ChkBoxBU->setChecked(c.Backup);
        RunBatch();
        main.SetPictureReader(&ReadPicture);

        const std::vector<Asked> asked = prompts.Take();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].What, Asked::Kind::Error);
        // Where the wording is the system's, the reason is cut out of the list's text:
        // BatchFileFailed with an empty reason gives the length of the words before it. This needs
        // the reason to stand at the end of that text.
        const std::string reason = c.Reason ? c.Reason(paths[1])
                                            : main.ListView1->topLevelItem(1)
                                                  ->text(BatchFileList::StateColumn)
                                                  .toStdString()
                                                  .substr(Msg::BatchFileFailed("").size());
        EXPECT_FALSE(reason.empty());
        // One file done and one not reached. Comparing the box with a reason taken from the list
        // also shows that both tell the same.
        EXPECT_EQ(asked[0].Text, Msg::BatchFailedAt({"b.png", reason}, 1, 1));
        EXPECT_EQ(ListStates(), (std::vector<BatchFileList::State>{
                                    BatchFileList::State::Done, BatchFileList::State::Failed,
                                    BatchFileList::State::Untouched}));
        EXPECT_EQ(StateText(1), Msg::BatchFileFailed(reason));

        EXPECT_EQ(FilePixels(paths[0]), Filled(PixelsOf(Original(0)), {kRed}, kBlack));
        if (c.Backup) {
            EXPECT_EQ(FilePixels(rindel::BackupName(paths[0])), PixelsOf(Original(0)));
        }
        EXPECT_EQ(std::filesystem::is_regular_file(paths[1]), c.MiddleKept);
        if (c.MiddleKept) {
            EXPECT_EQ(ReadBytes(paths[1]), middleBytes);
        }
        // Asks for a regular file, not merely for something of that name, because one case has put
        // a directory there.
        EXPECT_FALSE(std::filesystem::is_regular_file(rindel::BackupName(paths[1])));
        EXPECT_EQ(FilePixels(paths[2]), PixelsOf(Original(2)));
        EXPECT_FALSE(std::filesystem::exists(rindel::BackupName(paths[2])));

        // The count tells of files done, so the failing second file never shows as 2/3.
        EXPECT_EQ(Statuses(), std::vector<std::string>{"状況：1/3"});
        EXPECT_EQ(Status(), "状況：1/3");
        ExpectUnlocked();
        ExpectWindowStateAsLoaded(paths[0]);
    }
}

// Settings that a check must refuse, with the whole text of the box expected. The cells are texts,
// as typed, so that entries which are no numbers can be given.
struct CheckCase {
    const char* Name;
    bool Loaded;
    const char* Fill[3];
    std::vector<TableRow> Table;
    std::string Message;
};

// The second case is wrong twice, in the fill and in an empty table row; the box names the fill,
// which shows the order of the checks. In the third the bad cell is in the second row, and the
// message counts rows from 1.
const CheckCase kChecks[] = {
    {"no picture", false, {"0", "0", "0"}, {{"0", "0", "0"}}, Msg::NoPictureShown()},
    {"fill text before the table",
     true,
     {"0", "abc", "0"},
     {{"", "", ""}},
     "任意の色のＧ値が異常です。エラーメッセージ\"'abc' は整数ではありません\""},
    {"a table cell",
     true,
     {"0", "0", "0"},
     {{"0", "0", "0"}, {"300", "0", "0"}},
     "指定色の2行目のＲ値が異常です。エラーメッセージ\"ＲＧＢ値は０～２５５の範囲で設定して"
     "ください。\""},
};

TEST_F(MainWindowBatchTest, TheChecksStopTheRunBeforeAnythingIsLocked) {
    for (const CheckCase& c : kChecks) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directory(dir.Path());
        std::vector<std::string> paths;
        if (c.Loaded) {
            paths = LoadThree({"a.bmp", "b.bmp", "c.bmp"});
        } else {
            // A list without a shown picture: the loaded picture was an icon.
            WriteBytes(dir.File("app.ico"), {0, 0, 1, 0, 0, 0});
            // The icon takes place 0 and the bitmap place 1, written from Original(1), so that the
            // loop over the files below can use one index for both and skip the icon by starting
            // at 1.
            paths = {dir.File("app.ico"), dir.File("b.bmp")};
            SaveBmpFile(Original(1), paths[1]);
            prompts.OpenPicturesAnswers.push_back(paths);
            OpenPictures();
            prompts.Take();
            watcher.Clear();
        }
        // Kept to compare with afterwards: a refused run leaves the status as it found it, without
        // a count.
        const std::string status = Status();
        SetFill(c.Fill[0], c.Fill[1], c.Fill[2]);
        SetTable(c.Table);
        main.ChkBoxBU->setChecked(true);
        RunBatch();

        EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox(c.Message)}));
        // Not one enabled change: the controls were never locked, rather than locked and released
        // again.
        EXPECT_TRUE(watcher.Changes.empty());
        EXPECT_EQ(Status(), status);
        for (std::size_t i = c.Loaded ? 0 : 1; i < paths.size(); ++i)
            EXPECT_EQ(FilePixels(paths[i]), PixelsOf(Original(i)));
        // As many names as files loaded, so no backup was made although backups are ticked.
        EXPECT_EQ(dir.Names().size(), paths.size());
    }
}

struct StopCase {
    const char* Name;
    // Called from the event loop while the run waits for the held read.
    std::function<void(TMain1&)> Stop;
    bool Closes;       // the window closes once the run has stopped
    bool Asks = false; // after "終了しますか?", answered Yes
};

const StopCase kStops[] = {
    {"Esc", [](TMain1& main) { QTest::keyClick(&main, Qt::Key_Escape); }, false},
    {"中止",
     [](TMain1& main) {
         // The click is given to the window at the button's place, not to the button itself. It
         // then travels as a platform click does, so the case also shows that clicks on 中止 get
         // through while the run keeps others out.
         QPushButton* stop = main.BtnTyuusi;
         QTest::mouseClick(main.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                           stop->mapTo(&main, stop->rect().center()));
     },
     false},
    {"the close box", [](TMain1& main) { main.close(); }, true},
    {"Ctrl+Q", [](TMain1& main) { QTest::keyClick(&main, Qt::Key_Q, Qt::ControlModifier); }, true,
     true},
};

// A stop ends the run after the file being written: the files before are done with
// their backups, the rest are as they were byte for byte, and a close follows.
TEST_F(MainWindowBatchTest, AStopEndsTheRunBetweenTwoFiles) {
    for (const StopCase& c : kStops) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directory(dir.Path());
        // The cases that close have hidden the window, and the next case needs it shown again for
        // its paints and keys.
        main.show();
        const std::vector<std::string> paths = LoadThree({"a.bmp", "b.bmp", "c.bmp"});
        std::vector<std::vector<std::uint8_t>> bytes;
        for (const std::string& path : paths)
            bytes.push_back(ReadBytes(path));
        SetFill("0", "0", "0");
        SetTable({{"255", "0", "0"}});
        main.ChkBoxBU->setChecked(true);
        // The second file's read is held until the stop is asked for, once the first file
        // is done, so that the stop comes between the two whatever the timing.
        HeldRead held(paths[1]);
        main.SetPictureReader(held.Reader());
        bool stopShown = false;
        // Queued before the run, as the question comes up in the middle of it.
        if (c.Asks)
            prompts.ConfirmAnswers.push_back(true);
        WhenReady(
            main, [&] { return Status() == "状況：1/3"; },
            [&] {
                // Looked at inside the run, because afterwards the two buttons have changed places
                // again. It is checked later, outside the callback.
                stopShown = main.BtnTyuusi->isVisible() && !main.BtnRenZikkou->isVisible();
                c.Stop(main);
                // For Ctrl+Q the read is let go only once the question has been asked; otherwise
                // the run could go on past the second file before the answer was there. The other
                // stops ask nothing, so the condition holds at once.
                WhenReady(
                    main, [&] { return !c.Asks || !prompts.Log.empty(); }, [&] { held.Release(); });
            });
        RunBatch();
        main.SetPictureReader(&ReadPicture);

        std::vector<Asked> asked;
        if (c.Asks)
            asked.push_back({Asked::Kind::Confirm, Msg::ConfirmClose()});
        EXPECT_EQ(prompts.Take(), asked);
        EXPECT_TRUE(stopShown) << "中止 was not in the batch button's place";
        EXPECT_EQ(FilePixels(paths[0]), Filled(PixelsOf(Original(0)), {kRed}, kBlack));
        EXPECT_EQ(FilePixels(rindel::BackupName(paths[0])), PixelsOf(Original(0)));
        for (std::size_t i = 1; i < 3; ++i)
            EXPECT_EQ(ReadBytes(paths[i]), bytes[i]) << paths[i];
        std::vector<std::string> names{"a.bmp", "a_backup.bmp", "b.bmp", "c.bmp"};
        EXPECT_EQ(dir.Names(), names);
        // Still visible straight after the run: the close is carried out by the event loop later,
        // once the run has returned, and processEvents below lets it happen.
        EXPECT_TRUE(main.isVisible());
        if (c.Closes) {
            QApplication::processEvents();
            EXPECT_FALSE(main.isVisible());
            continue;
        }
        // The middle text shows that the stop was noticed while the read was still going on; the
        // last one replaces it when the run has ended. The count stays at 1/3 throughout.
        EXPECT_EQ(Statuses(), (std::vector<std::string>{"状況：1/3", "状況：1/3（中止しています…）",
                                                        "状況：1/3（中止しました）"}));
        EXPECT_EQ(Status(), "状況：1/3（中止しました）");
        ExpectUnlocked();
        ExpectWindowStateAsLoaded(paths[0]);
        EXPECT_TRUE(main.BtnRenZikkou->isVisible());
        EXPECT_FALSE(main.BtnTyuusi->isVisible());
        // The second file counts as untouched although it had been read: what matters is whether
        // it was written.
        EXPECT_EQ(ListStates(), (std::vector<BatchFileList::State>{
                                    BatchFileList::State::Done, BatchFileList::State::Untouched,
                                    BatchFileList::State::Untouched}));
        EXPECT_EQ(StateText(1), Msg::BatchFileUntouched());
    }
}

// Ctrl+Q answered No stops nothing: the run goes on to its end.
TEST_F(MainWindowBatchTest, CtrlQAnsweredNoLetsTheRunEnd) {
    main.show();
    const std::vector<std::string> paths = LoadThree({"a.bmp", "b.bmp", "c.bmp"});
    SetFill("0", "0", "0");
    SetTable({{"255", "0", "0"}});
    HeldRead held(paths[1]);
    main.SetPictureReader(held.Reader());
    // The same arrangement as for a stop, with the answer No, so the difference in outcome comes
    // from the answer alone.
    prompts.ConfirmAnswers.push_back(false);
    WhenReady(
        main, [&] { return Status() == "状況：1/3"; },
        [&] {
            QTest::keyClick(&main, Qt::Key_Q, Qt::ControlModifier);
            WhenReady(
                main, [&] { return !prompts.Log.empty(); }, [&] { held.Release(); });
        });
    RunBatch();
    main.SetPictureReader(&ReadPicture);

    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{{Asked::Kind::Confirm, Msg::ConfirmClose()}}));
    EXPECT_EQ(Status(), "状況：3/3");
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(FilePixels(paths[i]), Filled(PixelsOf(Original(i)), {kRed}, kBlack)) << paths[i];
    // A close put off until after the run would take effect here, so the window is checked only
    // after the pending events.
    QApplication::processEvents();
    EXPECT_TRUE(main.isVisible());
}

// Posts the press and the release instead of sending them, so they wait in the queue and are
// delivered when the event loop next turns, which here is during the run. Qt takes over the posted
// events and deletes them.
void PostClick(QWidget* widget, QPoint at) {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QCoreApplication::postEvent(widget, new QMouseEvent(type, at, widget->mapToGlobal(at),
                                                            Qt::LeftButton, Qt::LeftButton,
                                                            Qt::NoModifier));
    }
}

TEST_F(MainWindowBatchTest, ClicksDuringTheRunAreDroppedNotKeptForLater) {
    const std::vector<std::string> paths = LoadThree({"a.bmp", "b.bmp", "c.bmp"});
    SetFill("0", "0", "0");
    SetTable({{"255", "0", "0"}});
    QMenuBar* menuBar = main.menuBar();
    const QPoint fileMenu = menuBar->actionGeometry(menuBar->actions().front()).center();
    // The menu is not locked, so only dropping the click keeps it shut.
    PostClick(menuBar, fileMenu);
    // Kept for later, this click would start a second run, and the counts would be painted once
    // more after 3/3.
    PostClick(main.BtnRenZikkou, QPoint(5, 5));
    RunBatch();
    // Gives clicks held back by the run their chance to arrive, so that the checks below would see
    // them.
    QApplication::processEvents();

    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"状況：1/3", "状況：2/3", "状況：3/3"}));
    EXPECT_EQ(FilePixels(paths[0]), Filled(PixelsOf(Original(0)), {kRed}, kBlack));

    // Once the run is over the window takes clicks again.
    PostClick(menuBar, fileMenu);
    QApplication::processEvents();
    QWidget* popup = QApplication::activePopupWidget();
    EXPECT_NE(popup, nullptr);
    if (popup)
        popup->close();
}

using State = BatchFileList::State;

// A valid PNG that the batch can read but not write back, because of its three frames.
std::vector<std::uint8_t> ThreeFramePng() {
    const Rgb colours[] = {kRed, kGreen, kBlue};
    return rindel::test::MakeAnimatedPng(3, 2, colours);
}

// Before anything is written, the files the batch cannot write back are named in one
// box: No writes nothing at all; Yes does the others and leaves these as they were.
TEST_F(MainWindowBatchTest, FilesThatCannotBeWrittenBackAreAskedAboutFirst) {
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "Yes: on without them" : "No: nothing written");
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directory(dir.Path());
        // Places 0 and 2 can be written back, 1, 3 and 4 cannot. The two bitmaps use Original with
        // their own place, so the checks below index files and pictures alike.
        const std::vector<std::string> paths = {dir.File("a.bmp"), dir.File("b.jpg"),
                                                dir.File("c.bmp"), dir.File("d.png"),
                                                dir.File("e.ico")};
        SaveBmpFile(Original(0), paths[0]);
        WriteBytes(paths[1], rindel::test::FlatGreyJpeg(8, 8, 100, 90));
        SaveBmpFile(Original(2), paths[2]);
        WriteBytes(paths[3], ThreeFramePng());
        WriteBytes(paths[4], {0, 0, 1, 0, 0, 0});
        std::vector<std::vector<std::uint8_t>> bytes;
        for (const std::string& path : paths)
            bytes.push_back(ReadBytes(path));
        const std::vector<std::string> names = dir.Names();
        prompts.OpenPicturesAnswers.push_back(paths);
        OpenPictures();
        prompts.Take();
        QApplication::processEvents();
        watcher.Clear();
        SetFill("0", "0", "0");
        SetTable({{"255", "0", "0"}});
        main.ChkBoxBU->setChecked(true);
        prompts.ConfirmAnswers.push_back(goOn);
        RunBatch();

        const Msg::NamedReason refused[] = {{"b.jpg", Msg::BatchCannotOverwrite("JPEG")},
                                            {"d.png", Msg::BatchCannotOverwriteFrames(3)},
                                            {"e.ico", Msg::CannotOverwriteIconOrMetafile()}};
        // The 2 is the number of files left to do, a.bmp and c.bmp; the three refused ones are
        // listed with their reasons in the order of the list.
        EXPECT_EQ(prompts.Take(),
                  (std::vector<Asked>{ConfirmBox(Msg::BatchSkipQuestion(refused, 2))}));
        for (const std::size_t i : {1, 3, 4})
            EXPECT_EQ(ReadBytes(paths[i]), bytes[i]) << paths[i];
        EXPECT_EQ(StateText(1), Msg::BatchFileSkipped(Msg::BatchCannotOverwrite("JPEG")));
        if (!goOn) {
            for (std::size_t i = 0; i < paths.size(); ++i)
                EXPECT_EQ(ReadBytes(paths[i]), bytes[i]) << paths[i];
            EXPECT_EQ(dir.Names(), names);
            EXPECT_TRUE(watcher.Changes.empty()) << "locked for a run that never began";
            EXPECT_EQ(Status(), Msg::BatchMode());
            // After a No the writable files are still waiting, as after the load, and the refused
            // ones are marked as skipped.
            EXPECT_EQ(ListStates(),
                      (std::vector<State>{State::Waiting, State::Skipped, State::Waiting,
                                          State::Skipped, State::Skipped}));
            continue;
        }
        for (const std::size_t i : {0, 2}) {
            EXPECT_EQ(FilePixels(paths[i]), Filled(PixelsOf(Original(i)), {kRed}, kBlack));
            EXPECT_EQ(FilePixels(rindel::BackupName(paths[i])), PixelsOf(Original(i)));
        }
        std::vector<std::string> withBackups = names;
        withBackups.insert(withBackups.end(), {"a_backup.bmp", "c_backup.bmp"});
        std::sort(withBackups.begin(), withBackups.end());
        EXPECT_EQ(dir.Names(), withBackups);
        // The count runs over the files to be done: 1/2 and 2/2, not out of the five in the list.
        EXPECT_EQ(Statuses(), (std::vector<std::string>{"状況：1/2", "状況：2/2"}));
        EXPECT_EQ(ListStates(), (std::vector<State>{State::Done, State::Skipped, State::Done,
                                                    State::Skipped, State::Skipped}));
        ExpectUnlocked();
    }
}

// Twelve files left out: the first ten by name, then how many more.
TEST_F(MainWindowBatchTest, TheBoxNamesTenFilesThenHowManyMore) {
    std::vector<std::string> paths = {dir.File("a.bmp")};
    SaveBmpFile(Original(0), paths[0]);
    std::vector<Msg::NamedReason> refused;
    for (int i = 1; i <= 12; ++i) {
        // Names run from j01.jpg to j12.jpg; the zero keeps them equally long and in order when
        // sorted.
        const std::string name = (i < 10 ? "j0" : "j") + std::to_string(i) + ".jpg";
        paths.push_back(dir.File(name));
        WriteBytes(paths.back(), rindel::test::FlatGreyJpeg(8, 8, 100, 90));
        refused.push_back({name, Msg::BatchCannotOverwrite("JPEG")});
    }
    paths.push_back(dir.File("z.bmp"));
    SaveBmpFile(Original(1), paths.back());
    prompts.OpenPicturesAnswers.push_back(paths);
    OpenPictures();
    prompts.Take();
    SetFill("0", "0", "0");
    SetTable({{"255", "0", "0"}});
    prompts.ConfirmAnswers.push_back(false);
    RunBatch();

    const std::vector<Asked> asked = prompts.Take();
    ASSERT_EQ(asked.size(), 1u);
    const std::string& text = asked[0].Text;
    EXPECT_EQ(asked[0], ConfirmBox(Msg::BatchSkipQuestion(refused, 2)));
    // The number at the head is that of all refused files, not of the ten listed.
    EXPECT_EQ(text.find("次の 12 個のファイルは"), 0u) << text;
    for (int i = 1; i <= 10; ++i)
        EXPECT_NE(text.find(refused[static_cast<std::size_t>(i - 1)].Name + "："),
                  std::string::npos)
            << i;
    EXPECT_EQ(text.find("j11.jpg"), std::string::npos);
    EXPECT_EQ(text.find("j12.jpg"), std::string::npos);
    // The tenth name is followed directly by the line for the rest: 12 refused less 10 named makes
    // 2. The 2 in the last check is another number, the bitmaps a.bmp and z.bmp that could still
    // be done.
    EXPECT_NE(text.find("j10.jpg：" + Msg::BatchCannotOverwrite("JPEG") + "\nほか 2 個\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("残りの 2 個のファイルだけを連続実行しますか？"), std::string::npos);
}

// With nothing the batch could write, there is nothing to ask: a notice, and no run.
TEST_F(MainWindowBatchTest, NoFileItCanWriteBackIsNoRun) {
    const std::vector<std::string> paths = {dir.File("a.jpg"), dir.File("b.png")};
    WriteBytes(paths[0], rindel::test::FlatGreyJpeg(8, 8, 100, 90));
    WriteBytes(paths[1], ThreeFramePng());
    prompts.OpenPicturesAnswers.push_back(paths);
    OpenPictures();
    prompts.Take();
    watcher.Clear();
    SetFill("0", "0", "0");
    SetTable({{"255", "0", "0"}});
    RunBatch();

    const Msg::NamedReason refused[] = {{"a.jpg", Msg::BatchCannotOverwrite("JPEG")},
                                        {"b.png", Msg::BatchCannotOverwriteFrames(3)}};
    // No answer is queued for a question, as none may come; the notice is the only box.
    EXPECT_EQ(prompts.Take(), (std::vector<Asked>{MessageBox(Msg::BatchNothingToDo(refused))}));
    EXPECT_TRUE(watcher.Changes.empty());
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.jpg", "b.png"}));
}

// The list: each file's name, format and size as loaded, and its state as the run goes:
// a file left out, a file done, one that fails, and one the run never reached.
TEST_F(MainWindowBatchTest, TheListShowsWhatBecameOfEachFile) {
    const std::vector<std::string> paths = {dir.File("a.bmp"), dir.File("b.jpg"), dir.File("c.png"),
                                            dir.File("d.bmp")};
    SaveBmpFile(Original(0), paths[0]);
    WriteBytes(paths[1], rindel::test::FlatGreyJpeg(16, 8, 100, 90));
    // Its headers are good, so the list can show 3 × 3 and the file waits like the others; only
    // reading its pixels in the run fails.
    WriteBytes(paths[2], rindel::test::SpoilPngPixels(
                             EncodePicture(MakePicture(3, 3, kPatterns[1]), PictureFormat::Png)));
    SaveBmpFile(Original(2), paths[3]);
    prompts.OpenPicturesAnswers.push_back(paths);
    OpenPictures();
    prompts.Take();
    QApplication::processEvents();

    BatchFileList& list = *main.ListView1;
    ASSERT_TRUE(list.isVisible());
    ASSERT_EQ(list.Count(), 4u);
    // Reads a whole row as shown, so that name, format, size and state are compared together.
    const auto row = [&](int i) {
        std::vector<std::string> cells;
        for (int column = 0; column < list.columnCount(); ++column)
            cells.push_back(list.topLevelItem(i)->text(column).toStdString());
        return cells;
    };
    using Cells = std::vector<std::string>;
    EXPECT_EQ(row(0), (Cells{"a.bmp", "BMP", "4 × 2", Msg::BatchFileWaiting()}));
    EXPECT_EQ(row(1), (Cells{"b.jpg", "JPEG", "16 × 8",
                             Msg::BatchFileSkipped(Msg::BatchCannotOverwrite("JPEG"))}));
    EXPECT_EQ(row(2), (Cells{"c.png", "PNG", "3 × 3", Msg::BatchFileWaiting()}));
    EXPECT_EQ(row(3), (Cells{"d.bmp", "BMP", "5 × 1", Msg::BatchFileWaiting()}));

    SetFill("0", "0", "0");
    SetTable({{"255", "0", "0"}});
    prompts.ConfirmAnswers.push_back(true);
    RunBatch();
    const std::vector<Asked> asked = prompts.Take();
    // First the question about the JPEG, then the error for the PNG. The later checks index both,
    // hence the ASSERT.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].What, Asked::Kind::Confirm);
    const std::string reason = rindel::test::RefusalOf([&] { ReadPicture(paths[2]); });
    // One done and one not reached: the skipped JPEG is in neither number.
    EXPECT_EQ(asked[1], ErrorBox(Msg::BatchFailedAt({"c.png", reason}, 1, 1)));
    EXPECT_EQ(ListStates(),
              (std::vector<State>{State::Done, State::Skipped, State::Failed, State::Untouched}));
    EXPECT_EQ(row(0).back(), Msg::BatchFileDone());
    EXPECT_EQ(row(2).back(), Msg::BatchFileFailed(reason));
    EXPECT_EQ(row(3).back(), Msg::BatchFileUntouched());
    EXPECT_EQ(FilePixels(paths[0]), Filled(PixelsOf(Original(0)), {kRed}, kBlack));
    EXPECT_EQ(FilePixels(paths[3]), PixelsOf(Original(2)));

    // Loading one file ends Batch mode, and the list with it.
    prompts.OpenPicturesAnswers.push_back({paths[0]});
    OpenPictures();
    prompts.Take();
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(list.Count(), 0u);
}

// A row chosen once the run is over shows its file in the panes, read as a load in
// Batch mode reads it; a choice while the run goes on shows nothing, and a file that
// cannot be read is told of while the panes keep theirs.
TEST_F(MainWindowBatchTest, AChosenRowShowsItsFile) {
    const std::vector<std::string> paths = LoadThree({"a.bmp", "b.bmp", "c.bmp"});
    BatchFileList& list = *main.ListView1;
    // The item's rectangle is in the coordinates of the list's viewport, so the click goes there
    // and not to the list itself.
    const auto click = [&](int row) {
        QTreeWidgetItem* item = list.topLevelItem(row);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier,
                          list.visualItemRect(item).center());
    };
    SetFill("0", "0", "0");
    SetTable({{"255", "0", "0"}});
    HeldRead held(paths[1]);
    main.SetPictureReader(held.Reader());
    WhenReady(
        main, [&] { return held.Started(); },
        [&] {
            // The row is set directly, since a mouse click would be kept out during the run and
            // would not test the choice at all.
            list.setCurrentItem(list.topLevelItem(2));
            held.Release();
        });
    RunBatch();
    main.SetPictureReader(&ReadPicture);
    EXPECT_TRUE(prompts.Take().empty());
    ExpectWindowStateAsLoaded(paths[0]);
    // The choice made during the run is undone: the mark goes back to the file that the panes
    // show.
    EXPECT_EQ(list.currentItem(), list.topLevelItem(0)) << "the row shown is the row marked";

    click(2);
    // c.bmp has no red, so after the run it is five black pixels. Seeing them in the panes proves
    // that the file was read from disk now and not taken from the load.
    const std::vector<Rgb> third = Filled(PixelsOf(Original(2)), {kRed}, kBlack);
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_EQ(PixelsOf(main.Image1->Picture()), third);
    EXPECT_EQ(PixelsOf(main.Image2->Picture()), third);
    EXPECT_EQ(PixelsOf(main.WorkBmp()), third);
    EXPECT_EQ(main.FilePath(), paths[2]);
    // Showing one file this way keeps the whole list, unlike opening a single file, which ends
    // Batch mode.
    EXPECT_EQ(main.FileList(), paths);
    EXPECT_TRUE(main.BtnRenZikkou->isVisible());
    EXPECT_EQ(Status(), "状況：3/3") << "the run's count stays";

    std::filesystem::remove(paths[1]);
    click(1);
    EXPECT_EQ(prompts.Take(),
              (std::vector<Asked>{ErrorBox(Msg::FileOpen(paths[1], Msg::SystemText(ENOENT)))}));
    EXPECT_EQ(main.FilePath(), paths[2]);
    EXPECT_EQ(PixelsOf(main.Image1->Picture()), third);
    // After the failed read the mark returns to the third row, so marked row and shown picture
    // still agree.
    EXPECT_EQ(list.currentItem(), list.topLevelItem(2));
}

} // namespace
} // namespace rindel::ui::test
