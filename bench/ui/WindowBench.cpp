// The main window's execution and zoom on a 4000 x 3000 picture, beside the core
// fill of the same picture: what the window adds (checks, copy, redraw) is the cost.
// The same for a batch run over 100 pictures of 1000 x 1000, beside the core's reads,
// fills and writes of the same files one at a time (as the window's batch once ran)
// and the floors of flushing that many files to disk at once, and of replacing them so
// at once. One wheel step of a scrolled 16000 x
// 16000 picture at zoom 8 and 1, drawn: the goal is under a frame, 16 ms. A 16000 x 16000 picture
// loaded and executed twice, with the peak memory it took beside its pixels, and the open dialog's
// preview of the same file; the same picture loaded again over its result (read well or failing),
// picked from in the picking window, and overwritten with a backup. A change of the
// picking window's tolerance, marked again.
#include "core/Bitmap.h"
#include "core/CompiledTable.h"
#include "core/Messages.h"
#include "core/Recolour.h"
#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "formats/PictureFile.h"
#include "tests/ui/ModalMain1.h"
#include "ui/platform/FileDialogs.h"
#include "ui/platform/ImageScroller.h"
#include "ui/platform/ImageView.h"
#include "ui/platform/Prompts.h"
#include "ui/platform/QtFileDialogs.h"
#include "ui/platform/TableGrid.h"
#include "ui/uMain.h"
#include "ui/uSMain1.h"
#include "ui/uVarsion.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QTimer>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace rindel;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Answers every dialog with the one picture (or the batch's pictures) and counts
// what else was shown.
class Answers : public ui::Prompts, public ui::FileDialogs {
public:
    std::string picture;
    std::vector<std::string> batch;
    int shown = 0;
    void Message(const std::string&) override { ++shown; }
    bool Confirm(const std::string&) override { return ++shown, false; }
    Answer Ask(const std::string&) override { return ++shown, Answer::No; }
    void Error(const std::string&) override { ++shown; }
    std::vector<std::string> OpenPictures() override {
        return batch.empty() ? std::vector<std::string>{picture} : batch;
    }
    std::optional<ui::PictureTarget> saveAs;
    std::optional<ui::PictureTarget> SavePicture(const std::string&) override { return saveAs; }
    std::optional<std::string> OpenColourFile() override { return std::nullopt; }
    std::optional<std::string> SaveColourFile() override { return std::nullopt; }
};

Bitmap VariedPicture(int width = kWidth, int height = kHeight, std::uint32_t seed = 7) {
    Bitmap picture =
        Bitmap::CreateBlack(width, height, RowOrder::BottomUp, HeaderForm::Info, BmpSource{});
    std::uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.PixelRow(y);
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // 4096 colours in small runs, so a 256-row table keeps a real share.
            const std::uint32_t colour = (state >> 20) & 0xFFF;
            row[3 * x] = static_cast<std::uint8_t>((colour & 0xF) * 17);
            row[3 * x + 1] = static_cast<std::uint8_t>((colour >> 4 & 0xF) * 17);
            row[3 * x + 2] = static_cast<std::uint8_t>((colour >> 8) * 17);
        }
    }
    return picture;
}

void FillTable(SpecifiedColorTable& table) {
    table.SetRowCount(257);
    for (int i = 0; i < 256; ++i) {
        const int colour = i * 16; // every 16th of the picture's 4096 colours
        table.SetCell(0, i + 1, std::to_string((colour >> 8) * 17));
        table.SetCell(1, i + 1, std::to_string((colour >> 4 & 0xF) * 17));
        table.SetCell(2, i + 1, std::to_string((colour & 0xF) * 17));
    }
}

struct Window {
    Answers answers;
    std::unique_ptr<ui::TMain1> main;
    std::string folder;

    Window() {
        char pattern[] = "/tmp/rindel-ui-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        answers.picture = folder + "/picture.bmp";
        SaveBmpFile(VariedPicture(), answers.picture);
        main = std::make_unique<ui::TMain1>(answers, answers);
        main->show();
        QApplication::processEvents(); // laid out and exposed, so redraws paint
        main->N2Click();               // load
        FillTable(main->Table());
        main->StrGrid1->Refresh();
    }
    ~Window() {
        main.reset();
        ::unlink(answers.picture.c_str());
        ::rmdir(folder.c_str());
    }
};

// Made on first use and destroyed in main while the application still exists.
std::unique_ptr<Window> g_window;

Window& Shared() {
    if (!g_window)
        g_window = std::make_unique<Window>();
    return *g_window;
}

void CoreFill(benchmark::State& state) {
    Window& window = Shared();
    const Rgb fill{255, 0, 255};
    for (auto _ : state) {
        state.PauseTiming();
        Bitmap picture;
        picture.TakeCopy(window.main->Image1->Picture());
        picture.ImageData(); // unshared outside the timing
        state.ResumeTiming();
        FillUnlisted(picture, window.main->Table(), fill);
        benchmark::DoNotOptimize(picture.ImageData());
    }
}

void Execution(benchmark::State& state) {
    Window& window = Shared();
    for (auto _ : state) {
        window.main->Btn1Click();
        window.main->Image2->repaint();
    }
    if (window.answers.shown != 0)
        state.SkipWithError("the execution showed a box");
}

long PeakKilobytes() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One step of the zoom commands, each followed by a redraw of the view.
void ZoomStep(benchmark::State& state) {
    Window& window = Shared();
    window.main->Btn1Click();
    const long before = PeakKilobytes();
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            window.main->Button7Click();
            window.main->Image2->repaint();
        }
        for (int i = 0; i < 3; ++i) {
            window.main->Button8Click();
            window.main->Image2->repaint();
        }
    }
    state.counters["steps"] = benchmark::Counter(6 * static_cast<double>(state.iterations()));
    state.counters["ms_per_step"] =
        benchmark::Counter(6 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Growth of the peak while zooming; an enlarged copy at 8 would add 64 x 36 MB.
    state.counters["peak_growth_MiB"] = static_cast<double>(PeakKilobytes() - before) / 1024.0;
    state.counters["view_pixels"] = window.main->Image2->width() * window.main->Image2->height();
    state.counters["picture_MiB"] =
        static_cast<double>(window.main->WorkBmp().ImageBytes()) / (1024.0 * 1024.0);
    if (window.answers.shown != 0)
        state.SkipWithError("a zoom command showed a box");
}

constexpr int kBatchFiles = 100;
constexpr int kBatchSide = 1000;
constexpr int kBatchVariants = 4; // distinct pictures, cycled over the files

// The main window in batch mode over 100 files; the files are written anew from
// the pictures in memory before each run, so every run fills the same input.
struct Batch {
    Answers answers;
    std::unique_ptr<ui::TMain1> main;
    std::string folder;
    std::vector<Bitmap> originals;

    Batch() {
        char pattern[] = "/tmp/rindel-batch-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        for (int i = 0; i < kBatchVariants; ++i)
            originals.push_back(VariedPicture(kBatchSide, kBatchSide, 11u + i));
        for (int i = 0; i < kBatchFiles; ++i)
            answers.batch.push_back(folder + "/picture" + std::to_string(i) + ".bmp");
        Restore();
        main = std::make_unique<ui::TMain1>(answers, answers);
        main->show();
        QApplication::processEvents();
        main->N2Click(); // load the batch
        FillTable(main->Table());
        main->StrGrid1->Refresh();
    }
    ~Batch() {
        main.reset();
        for (const std::string& path : answers.batch)
            ::unlink(path.c_str());
        ::rmdir(folder.c_str());
    }
    void Restore() const {
        for (int i = 0; i < kBatchFiles; ++i)
            SaveBmpFile(originals[i % kBatchVariants], answers.batch[i]);
    }
};

std::unique_ptr<Batch> g_batch;

Batch& SharedBatch() {
    if (!g_batch)
        g_batch = std::make_unique<Batch>();
    return *g_batch;
}

void CoreBatch(benchmark::State& state) {
    Batch& batch = SharedBatch();
    const Rgb fill{255, 0, 255};
    for (auto _ : state) {
        state.PauseTiming();
        batch.Restore();
        state.ResumeTiming();
        Bitmap work;
        for (const std::string& path : batch.answers.batch) {
            work = LoadBmpFile(path);
            FillUnlisted(work, batch.main->Table(), fill);
            SaveBmpFile(work, path);
        }
    }
    state.counters["files"] = kBatchFiles;
}

void WindowBatch(benchmark::State& state) {
    Batch& batch = SharedBatch();
    for (auto _ : state) {
        state.PauseTiming();
        batch.Restore();
        state.ResumeTiming();
        batch.main->BtnRenZikkouClick();
    }
    state.counters["files"] = kBatchFiles;
    if (batch.answers.shown != 0)
        state.SkipWithError("the batch showed a box");
    else if (batch.main->StatusText().toStdString() != Msg::BatchProgress(kBatchFiles, kBatchFiles))
        state.SkipWithError("the batch did not reach its last file");
}

// The bytes of the batch's files, as its floors write them.
std::vector<std::vector<char>> BatchContents(const Batch& batch) {
    std::vector<std::vector<char>> contents;
    for (const std::string& path : batch.answers.batch) {
        std::ifstream in(path, std::ios::binary);
        contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return contents;
}

// The floor under a batch: the same 100 files' bytes written anew beside them and
// flushed to disk, all at once on a thread each, then removed.
void BatchFlushFloor(benchmark::State& state) {
    Batch& batch = SharedBatch();
    const std::vector<std::vector<char>> contents = BatchContents(batch);
    for (auto _ : state) {
        std::vector<std::thread> writers;
        for (std::size_t i = 0; i < contents.size(); ++i)
            writers.emplace_back([&, i] {
                const std::string copy = batch.answers.batch[i] + ".floor";
                const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0)
                    return;
                const bool written = ::write(fd, contents[i].data(), contents[i].size()) ==
                                         static_cast<ssize_t>(contents[i].size()) &&
                                     ::fsync(fd) == 0;
                ::close(fd);
                if (!written)
                    state.SkipWithError("a floor file was not written");
            });
        for (std::thread& writer : writers)
            writer.join();
        state.PauseTiming();
        for (const std::string& path : batch.answers.batch)
            ::unlink((path + ".floor").c_str());
        state.ResumeTiming();
    }
    state.counters["files"] = kBatchFiles;
}

// The floor under replacing them, as the batch must: each file's new bytes written
// beside it and flushed, renamed over it, and the old file closed (freeing its blocks,
// which on a file system that discards them waits for the disk), all at once on a
// thread each, then the folder flushed once.
void BatchReplaceFloor(benchmark::State& state) {
    Batch& batch = SharedBatch();
    const std::vector<std::vector<char>> contents = BatchContents(batch);
    for (auto _ : state) {
        state.PauseTiming();
        batch.Restore();
        state.ResumeTiming();
        std::vector<std::thread> writers;
        for (std::size_t i = 0; i < contents.size(); ++i)
            writers.emplace_back([&, i] {
                const std::string& path = batch.answers.batch[i];
                const std::string copy = path + ".floor";
                const int old = ::open(path.c_str(), O_RDONLY);
                const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                const bool written = old >= 0 && fd >= 0 &&
                                     ::write(fd, contents[i].data(), contents[i].size()) ==
                                         static_cast<ssize_t>(contents[i].size()) &&
                                     ::fsync(fd) == 0 && ::rename(copy.c_str(), path.c_str()) == 0;
                if (fd >= 0)
                    ::close(fd);
                if (old >= 0)
                    ::close(old);
                if (!written)
                    state.SkipWithError("a floor file was not replaced");
            });
        for (std::thread& writer : writers)
            writer.join();
        const int folder = ::open(batch.folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (folder < 0 || ::fsync(folder) != 0)
            state.SkipWithError("the folder was not flushed");
        if (folder >= 0)
            ::close(folder);
    }
    state.counters["files"] = kBatchFiles;
}

// The picking window on the same picture with 256 picked colours: a click on a
// marked pixel adds nothing and marks again, which is the whole cost of a click.
struct Picking {
    std::unique_ptr<ui::TSubMain1> window;
    int x = 0, y = 0;

    explicit Picking(Window& main) {
        window = std::make_unique<ui::TSubMain1>(main.answers, main.main.get());
        window->StartFrom(main.main->WorkBmp(), main.main->Table());
        window->show();
        QApplication::processEvents();
        FillTable(window->Table());
        window->StrGrid1->Refresh();
        // A pixel whose colour is picked: FillTable picks the colours with blue 0.
        const Bitmap& picture = window->PickBmp;
        for (int row = 0; row < picture.Height() && y == 0 && x == 0; ++row) {
            const std::uint8_t* pixels = picture.PixelRow(row);
            for (int column = 0; column < picture.Width(); ++column)
                if (pixels[3 * column] == 0) {
                    x = column;
                    y = row;
                    break;
                }
        }
        window->Image1MouseDown(Qt::LeftButton, x, y);
    }
};

std::unique_ptr<Picking> g_picking;

Picking& SharedPicking() {
    if (!g_picking)
        g_picking = std::make_unique<Picking>(Shared());
    return *g_picking;
}

void CoreFillListed(benchmark::State& state) {
    Picking& picking = SharedPicking();
    const Rgb fill{255, 0, 255};
    for (auto _ : state) {
        state.PauseTiming();
        Bitmap picture;
        picture.TakeCopy(Shared().main->WorkBmp());
        picture.ImageData(); // unshared outside the timing
        state.ResumeTiming();
        FillListed(picture, picking.window->Table(), fill);
        benchmark::DoNotOptimize(picture.ImageData());
    }
}

void PickingClick(benchmark::State& state) {
    Picking& picking = SharedPicking();
    const int rows = picking.window->Table().RowCount();
    for (auto _ : state) {
        picking.window->Image1MouseDown(Qt::LeftButton, picking.x, picking.y);
        picking.window->Image1->repaint();
    }
    if (Shared().answers.shown != 0)
        state.SkipWithError("a click showed a box");
    else if (picking.window->Table().RowCount() != rows)
        state.SkipWithError("a click added a row");
}

// The picking window on the same picture with 8 picked colours, as a scan's few
// inks: one change of the tolerance in its spin box marks the whole picture again and
// redraws it. Every change is to a tolerance not tried before (each is worked out
// once per table), from 5 to 35 in steps of 0.1; the goal is under 100 ms. The
// metric is the argument: RGB, チャンネル, CIEDE2000.
struct TolerancePicking {
    std::unique_ptr<ui::TSubMain1> window;
    int changes = 0;

    explicit TolerancePicking(Window& main) {
        window = std::make_unique<ui::TSubMain1>(main.answers, main.main.get());
        SpecifiedColorTable table;
        table.SetRowCount(9);
        for (int i = 0; i < 8; ++i) {
            const int colour = i * 512 + 37;
            table.SetCell(0, i + 1, std::to_string((colour >> 8) * 17));
            table.SetCell(1, i + 1, std::to_string((colour >> 4 & 0xF) * 17));
            table.SetCell(2, i + 1, std::to_string((colour & 0xF) * 17));
        }
        window->StartFrom(main.main->WorkBmp(), table);
        window->show();
        QApplication::processEvents();
    }
};

std::unique_ptr<TolerancePicking> g_tolerance;

void PickingToleranceChange(benchmark::State& state) {
    if (!g_tolerance)
        g_tolerance = std::make_unique<TolerancePicking>(Shared());
    ui::TSubMain1& window = *g_tolerance->window;
    window.CbMetric->setCurrentIndex(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const int step = g_tolerance->changes++ % 300;
        window.SeTolerance->setValue(5.0 + step * 0.1);
        window.Image1->repaint();
    }
    state.counters["picture_pixels"] = window.PickBmp.Width() * window.PickBmp.Height();
    if (Shared().answers.shown != 0)
        state.SkipWithError("a change showed a box");
}

// A change after an execution until its result is drawn: the pause the window waits for
// the changes to end, the execution again and the redraw. Arg: 0 the fill colour, 1 a
// cell of the table, 2 the tolerance (RGB, near colours kept).
void LiveResult(benchmark::State& state) {
    ui::TMain1& main = *Shared().main;
    main.ChkBoxLive->setChecked(true);
    main.Btn1Click();
    ui::TableModel& model = main.StrGrid1->Model();
    const QModelIndex cell = model.index(0, 0);
    const QVariant cellText = model.data(cell, Qt::EditRole);
    const auto settle = [&] {
        while (main.TmrLive->isActive())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    int changes = 0;
    for (auto _ : state) {
        const bool odd = ++changes % 2 == 1;
        switch (state.range(0)) {
        case 0:
            main.eBlue->setText(odd ? "254" : "255");
            break;
        case 1:
            model.setData(cell, odd ? QStringLiteral("1") : cellText, Qt::EditRole);
            break;
        default:
            main.SeTolerance->setValue(odd ? 8 : 7);
            break;
        }
        settle();
        main.Image2->repaint();
    }
    main.eBlue->setText("255");
    model.setData(cell, cellText, Qt::EditRole);
    main.SeTolerance->setValue(0);
    settle();
    if (Shared().answers.shown != 0)
        state.SkipWithError("a change showed a box");
}

constexpr int kHugeSide = 16000;

// The picture made once (768 MB), in a pane the size of a large window's.
struct Scrolling {
    ui::ImageView* view = new ui::ImageView;
    ui::ImageScroller scroller{view};

    Scrolling() {
        view->SetPicture(VariedPicture(kHugeSide, kHugeSide, 5));
        scroller.resize(1600, 1000);
        scroller.show();
        QApplication::processEvents();
    }
};

std::unique_ptr<Scrolling> g_scrolling;

// One notch of the wheel, down or (at the bottom) up, then the view drawn at once,
// as the next frame would draw it; starts from the middle of the picture.
void ScrollStep(benchmark::State& state) {
    if (!g_scrolling)
        g_scrolling = std::make_unique<Scrolling>();
    ui::ImageView& view = *g_scrolling->view;
    view.SetPicture(view.Picture());
    const int zoom = static_cast<int>(state.range(0));
    if (zoom != 1)
        view.ZoomBy(zoom);
    view.KeepPointAt(QPointF(kHugeSide / 2.0, kHugeSide / 2.0), QPointF(0, 0));
    view.repaint();
    const QPointF at(100, 100);
    int delta = -120;
    long moved = 0;
    const auto wheelNotch = [&] {
        QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
    };
    for (auto _ : state) {
        const QPoint before = view.Offset();
        wheelNotch();
        if (view.Offset() == before) { // an end: back the other way
            delta = -delta;
            wheelNotch();
        }
        moved += std::abs(view.Offset().y() - before.y());
        view.repaint();
    }
    state.counters["px_per_step"] =
        static_cast<double>(moved) / static_cast<double>(std::max<long>(1, state.iterations()));
    state.counters["view_pixels"] = view.width() * view.height();
    if (view.width() < 1000 || view.height() < 900)
        state.SkipWithError("the pane was not laid out");
}

long StatusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + field.size());
    return 0;
}

// The peak resident memory is set back to what is resident now, so that each
// benchmark's peak is its own (Linux: clear_refs 5 resets VmHWM).
long ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusKilobytes("VmRSS:");
}

// The 16000 x 16000 BMP written once (768 MB) and removed at the end.
struct HugeFile {
    std::string folder;
    std::string path;
    Answers answers;

    HugeFile() {
        char pattern[] = "/tmp/rindel-huge-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        path = folder + "/huge.bmp";
        answers.picture = path;
        SaveBmpFile(VariedPicture(kHugeSide, kHugeSide, 9), path);
    }
    ~HugeFile() { std::filesystem::remove_all(folder); }
};

std::unique_ptr<HugeFile> g_huge;

HugeFile& SharedHuge() {
    if (!g_huge)
        g_huge = std::make_unique<HugeFile>();
    return *g_huge;
}

// A fresh window loads the picture and executes twice; the peak is what all of it
// took over what was resident before, against the picture's own 768 MB.
void HugeLoadAndTwoExecutions(benchmark::State& state) {
    HugeFile& huge = SharedHuge();
    double peakMiB = 0;
    for (auto _ : state) {
        auto main = std::make_unique<ui::TMain1>(huge.answers, huge.answers);
        main->show();
        QApplication::processEvents();
        const long start = ResetPeak();
        main->N2Click();
        FillTable(main->Table());
        main->StrGrid1->Refresh();
        main->Btn1Click();
        main->Image2->repaint();
        main->Btn1Click();
        main->Image2->repaint();
        peakMiB = static_cast<double>(StatusKilobytes("VmHWM:") - start) / 1024.0;
    }
    const double pictureMiB =
        static_cast<double>(Bitmap::StrideFor(kHugeSide)) * kHugeSide / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = peakMiB;
    state.counters["picture_MiB"] = pictureMiB;
    state.counters["peak_pictures"] = peakMiB / pictureMiB;
    if (huge.answers.shown != 0)
        state.SkipWithError("the window showed a box");
}

double HugePictureMiB() {
    return static_cast<double>(Bitmap::StrideFor(kHugeSide)) * kHugeSide / (1024.0 * 1024.0);
}

void ReportPeak(benchmark::State& state, double peakMiB) {
    state.counters["peak_MiB"] = peakMiB;
    state.counters["picture_MiB"] = HugePictureMiB();
    state.counters["peak_pictures"] = peakMiB / HugePictureMiB();
}

using ui::test::ModalMain1;

// A fresh window with the huge picture loaded and, when asked, executed once: the
// before and after pictures are then distinct. The peak is counted from what was
// resident before the window read anything.
struct HugeWindow {
    ModalMain1 main;
    ui::TSubMain1 subMain1;
    ui::TfVarsion fVarsion;
    long start = 0;

    HugeWindow(Answers& answers, bool execute)
        : main(answers, answers), subMain1(answers, &main), fVarsion(&main) {
        main.SetWindows(subMain1, fVarsion);
        main.show();
        QApplication::processEvents();
        start = ResetPeak();
        main.N2Click();
        FillTable(main.Table());
        main.StrGrid1->Refresh();
        if (execute) {
            main.Btn1Click();
            main.Image2->repaint();
        }
    }
    double PeakMiB() const {
        return static_cast<double>(StatusKilobytes("VmHWM:") - start) / 1024.0;
    }
};

// The core fill of the huge picture with the window's table, its rows unshared
// outside the timing: what the window's execution is measured against.
void HugeCoreFill(benchmark::State& state) {
    HugeFile& huge = SharedHuge();
    const Bitmap loaded = ReadPictureFile(huge.path);
    SpecifiedColorTable table;
    FillTable(table);
    const CompiledTable compiled(table);
    for (auto _ : state) {
        state.PauseTiming();
        Bitmap picture;
        picture.TakeCopy(loaded);
        picture.ImageData();
        state.ResumeTiming();
        FillUnlisted(picture, compiled, Rgb{255, 0, 255});
        benchmark::DoNotOptimize(picture.ImageData());
    }
}

// The execute button on the huge picture, its result drawn: the first execution after
// the load (0), which has no result of its own to write into yet, and one after
// another (1).
void HugeExecution(benchmark::State& state) {
    HugeFile& huge = SharedHuge();
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<HugeWindow>(huge.answers, state.range(0) == 1);
        state.ResumeTiming();
        window->main.Btn1Click();
        window->main.Image2->repaint();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    if (huge.answers.shown != 0)
        state.SkipWithError("the window showed a box");
}

// The picture loaded again over itself and its result: through the open dialog (0),
// by 再読込 (1), or from a file that fails, a missing one (2) or a PNG cut in its
// last rows (3), which must leave the window as it was; or the same picture as a PNG (4).
void HugeReload(benchmark::State& state) {
    HugeFile& huge = SharedHuge();
    const int way = static_cast<int>(state.range(0));
    std::string failing;
    if (way == 2)
        failing = huge.folder + "/missing.bmp";
    const std::string png = huge.folder + "/huge.png";
    if (way >= 3 && !std::filesystem::exists(png))
        WritePicture(VariedPicture(kHugeSide, kHugeSide, 9), png, PictureFormat::Png);
    if (way == 3) {
        failing = huge.folder + "/cut.png";
        std::filesystem::copy_file(png, failing, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(failing, std::filesystem::file_size(failing) - 4096);
    }
    double peakMiB = 0;
    bool kept = true;
    for (auto _ : state) {
        state.PauseTiming();
        huge.answers.picture = huge.path;
        auto window = std::make_unique<HugeWindow>(huge.answers, true);
        ResetPeak();
        state.ResumeTiming();
        if (way == 1) {
            window->main.Button9Click();
        } else {
            if (!failing.empty())
                huge.answers.picture = failing;
            if (way == 4)
                huge.answers.picture = png;
            window->main.N2Click();
        }
        window->main.Image2->repaint();
        peakMiB = window->PeakMiB();
        state.PauseTiming();
        if (!failing.empty()) {
            // One error box, and the result still shown (the same pixels, made again).
            kept = kept && huge.answers.shown == 1 && !window->main.WorkBmp().IsEmpty() &&
                   window->main.WorkBmp().Width() == kHugeSide &&
                   window->main.WorkBmp().ImageData() != window->main.Image1->Picture().ImageData();
            huge.answers.shown = 0;
        }
        window.reset();
        state.ResumeTiming();
    }
    huge.answers.picture = huge.path;
    ReportPeak(state, peakMiB);
    if (huge.answers.shown != 0)
        state.SkipWithError("the window showed a box");
    else if (!kept)
        state.SkipWithError("a failed load did not keep the window");
}

// The picking window opened on the picture (0) or on its result (1): three clicks,
// 前画像 and 初期画像, then closed.
void HugePicking(benchmark::State& state) {
    HugeFile& huge = SharedHuge();
    double peakMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<HugeWindow>(huge.answers, state.range(0) == 1);
        state.ResumeTiming();
        ui::TSubMain1& picking = window->subMain1;
        window->main.WhileShown = [&] {
            QApplication::processEvents();
            for (int x = 0; x < 3; ++x) {
                picking.Image1MouseDown(Qt::LeftButton, 100 * x, 100);
                picking.Image1->repaint();
            }
            picking.Button3Click();
            picking.Image1->repaint();
            picking.Button4Click();
            picking.Image1->repaint();
        };
        window->main.Button1Click();
        peakMiB = window->PeakMiB();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    ReportPeak(state, peakMiB);
    if (huge.answers.shown != 0)
        state.SkipWithError("the window showed a box");
}

// The result overwritten over a copy of the file with its backup (0), or saved as a
// PNG beside it (1).
void HugeSave(benchmark::State& state) {
    HugeFile& huge = SharedHuge();
    const std::string copy = huge.folder + "/copy.bmp";
    double peakMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(huge.path, copy,
                                   std::filesystem::copy_options::overwrite_existing);
        huge.answers.picture = copy;
        auto window = std::make_unique<HugeWindow>(huge.answers, true);
        window->main.ChkBoxBU->setChecked(true);
        huge.answers.saveAs = ui::PictureTarget{huge.folder + "/saved.png", PictureFormat::Png};
        ResetPeak();
        state.ResumeTiming();
        if (state.range(0) == 0)
            window->main.BtnSaveClick();
        else
            window->main.N3Click();
        peakMiB = window->PeakMiB();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    huge.answers.picture = huge.path;
    std::filesystem::remove(copy);
    ReportPeak(state, peakMiB);
    if (huge.answers.shown != 0)
        state.SkipWithError("the window showed a box");
}

// The open dialog's preview panel shown the huge file, as a click in the list does.
void HugePreview(benchmark::State& state) {
    HugeFile& huge = SharedHuge();
    ui::PicturePreview preview;
    const QString path = QString::fromStdString(huge.path);
    double peakMiB = 0;
    for (auto _ : state) {
        const long start = ResetPeak();
        preview.ShowFile(path);
        peakMiB =
            std::max(peakMiB, static_cast<double>(StatusKilobytes("VmHWM:") - start) / 1024.0);
    }
    state.counters["peak_MiB"] = peakMiB;
    if (preview.Shown().isNull())
        state.SkipWithError("no preview was shown");
}

// A huge picture's path takes long enough that one run is a repetition; the median of three.
void OnceARepetition(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
}

} // namespace

BENCHMARK(HugeLoadAndTwoExecutions)->Apply(OnceARepetition);
BENCHMARK(HugeCoreFill)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(HugeExecution)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(HugeReload)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Apply(OnceARepetition);
BENCHMARK(HugePicking)->Arg(0)->Arg(1)->Apply(OnceARepetition);
BENCHMARK(HugeSave)->Arg(0)->Arg(1)->Apply(OnceARepetition);
BENCHMARK(HugePreview)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(ScrollStep)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CoreFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Execution)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZoomStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CoreFillListed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PickingClick)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LiveResult)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(PickingToleranceChange)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20)
    ->Repetitions(3);
// Each run reads and writes 300 MB, so one run per repetition; the median of five.
BENCHMARK(CoreBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BatchFlushFloor)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BatchReplaceFloor)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(WindowBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_scrolling.reset();
    g_huge.reset();
    g_picking.reset();
    g_tolerance.reset();
    g_batch.reset();
    g_window.reset();
    return 0;
}
