#include "cli/StreamedPaint.h"

#include "cli/PictureInput.h"
#include "cli/Streams.h"
#include "core/BmpBands.h"
#include "core/Error.h"
#include "core/ParallelFor.h"
#include "core/SafeFile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace rindel::cli {

namespace {

// Below this the whole picture is read as it always was: streaming pays only where
// memory would run short.
constexpr std::uint64_t kStreamAboveBytes = std::uint64_t{64} << 20;
// The rows of a band: a few MB, which every stage handles at its full speed.
constexpr std::uint64_t kBandBytes = std::uint64_t{2} << 20;
// Bands worked at once; more than this only waits on the disk.
constexpr unsigned kMaxBandsAtOnce = 8;

std::atomic<std::uint64_t> g_streamAbove{kStreamAboveBytes};
std::atomic<std::int32_t> g_bandRows{0};

struct BandPlan {
    std::int32_t rows = 0;  // of a band
    std::int32_t bands = 0; // in the picture
    unsigned workers = 1;
};

BandPlan PlanBands(const BmpShape& shape, unsigned threads) {
    BandPlan plan;
    const std::uint64_t rowBytes =
        std::max<std::uint64_t>(Bitmap::StrideFor(shape.Width), 4 * std::uint64_t(shape.Width));
    plan.rows = g_bandRows > 0 ? g_bandRows.load()
                               : static_cast<std::int32_t>(std::clamp<std::uint64_t>(
                                     kBandBytes / rowBytes, 1, std::uint64_t(shape.Height)));
    plan.bands =
        static_cast<std::int32_t>((std::int64_t{shape.Height} + plan.rows - 1) / plan.rows);
    plan.workers = std::clamp<unsigned>(threads == 0 ? static_cast<unsigned>(CoreCount()) : threads,
                                        1, kMaxBandsAtOnce);
    plan.workers = std::min<unsigned>(plan.workers, static_cast<unsigned>(plan.bands));
    return plan;
}

// Where a band's rows come from. Read gives stored rows [first, first + count); the
// ranges asked for one after the other may overlap by the rows of context.
class BandSource {
public:
    virtual ~BandSource() = default;
    virtual const BmpShape& Shape() const = 0;
    // True when Read may run on several threads at once, in any order; else it is
    // called in the order of the bands, one at a time.
    virtual bool AnyOrder() const = 0;
    // band and scratch are the worker's own, kept from its band before.
    virtual void Read(std::int32_t first, std::int32_t count, Bitmap& band,
                      std::vector<std::uint8_t>& scratch) = 0;
};

class BmpSource final : public BandSource {
public:
    BmpSource(const ReadOnlyFile& file, const BmpLayout& layout) : m_reader(file, layout) {}
    const BmpShape& Shape() const override { return m_reader.Shape(); }
    bool AnyOrder() const override { return true; }
    void Read(std::int32_t first, std::int32_t count, Bitmap& band,
              std::vector<std::uint8_t>& scratch) override {
        m_reader.Read(first, count, band, scratch);
    }

private:
    BmpBandReader m_reader;
};

// Where a band's own rows go: Write gets rows [from, from + count) of band, the
// stored rows [first, first + count) of the picture.
class BandSink {
public:
    virtual ~BandSink() = default;
    virtual bool AnyOrder() const = 0;
    virtual void Write(const Bitmap& band, std::int32_t from, std::int32_t count,
                       std::int32_t first, std::vector<std::uint8_t>& scratch) = 0;
    // After the last band.
    virtual void Finish() {}
};

class BmpSink final : public BandSink {
public:
    BmpSink(FileReplacement& file, const BmpShape& shape) : m_writer(file, shape) {}
    // Writers of one file wait on its lock in the kernel, spinning: one at a time, in
    // the file's order, is faster.
    bool AnyOrder() const override { return false; }
    void Write(const Bitmap& band, std::int32_t from, std::int32_t count, std::int32_t first,
               std::vector<std::uint8_t>& scratch) override {
        m_writer.Write(band, from, count, first, scratch);
    }

private:
    BmpBandWriter m_writer;
};

std::unique_ptr<BandSource> OpenSource(const PictureInput& input) {
    return std::make_unique<BmpSource>(*input.File(), input.Layout());
}

std::unique_ptr<BandSink> OpenSink(FileReplacement& file, PictureFormat, const BmpShape& shape) {
    return std::make_unique<BmpSink>(file, shape);
}

// The stages in the order the whole picture meets them: it is read whole, the backup
// taken, the picture changed, then written.
enum class Stage { Read, Backup, Paint, Write };

// The failure the whole picture's path would have met first: the earliest stage, and
// within it the first band in the order that stage goes through the picture.
class FirstFailure {
public:
    // Whether a stage's work on a band could still change which failure is first.
    bool Worth(Stage stage, std::int64_t order) const {
        const std::lock_guard lock(m_mutex);
        return !m_error || std::pair(stage, order) < std::pair(m_stage, m_order);
    }
    bool Any() const {
        const std::lock_guard lock(m_mutex);
        return m_error != nullptr;
    }
    bool AnyIn(Stage stage) const {
        const std::lock_guard lock(m_mutex);
        return m_error && m_stage <= stage;
    }
    void Record(Stage stage, std::int64_t order, std::exception_ptr error) {
        const std::lock_guard lock(m_mutex);
        if (!m_error || std::pair(stage, order) < std::pair(m_stage, m_order)) {
            m_stage = stage;
            m_order = order;
            m_error = std::move(error);
        }
    }
    void RethrowIfAny() const {
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    mutable std::mutex m_mutex;
    Stage m_stage = Stage::Write;
    std::int64_t m_order = 0;
    std::exception_ptr m_error;
};

// Bands taken in order, one at a time, by whichever worker holds that band.
class Turns {
public:
    void Wait(std::int32_t band) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_next == band; });
    }
    void Pass() {
        {
            const std::lock_guard lock(m_mutex);
            ++m_next;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::int32_t m_next = 0;
};

// Runs f, recording what it raises as the failure of stage at order.
template <typename F> bool Try(FirstFailure& failure, Stage stage, std::int64_t order, F&& f) {
    try {
        f();
        return true;
    } catch (...) {
        failure.Record(stage, order, std::current_exception());
        return false;
    }
}

} // namespace

bool CanStream(const PictureInput& input, PictureFormat format, const std::string& outPath) {
    if (!input.File() || outPath == kStandardStream || IsStreamPath(outPath))
        return false;
    if (input.Format() != PictureFormat::Bmp || !BmpBandReader::Takes(input.Layout()))
        return false;
    if (format != PictureFormat::Bmp)
        return false;
    return input.DecodeBytes(format) > g_streamAbove;
}

std::uint64_t StreamedBytes(const PictureInput& input, PictureFormat, unsigned threads) {
    const BmpLayout& layout = input.Layout();
    const BmpShape shape{layout.Width, layout.Height, layout.Order,
                         layout.Form,  layout.Source, layout.Header.AlphaMask != 0};
    const BandPlan plan = PlanBands(shape, threads);
    const auto width = static_cast<std::uint64_t>(layout.Width);
    // A band with its rows of context: its rows and alpha, the file's rows it is
    // decoded from, and the rows it is written as.
    const std::uint64_t perRow =
        Bitmap::StrideFor(layout.Width) + width + layout.FileStride + (shape.Alpha ? 4 * width : 0);
    return plan.workers * (std::uint64_t(plan.rows) + 2) * perRow;
}

void StreamPaint(PictureInput& input, PictureFormat format, const std::string& outPath,
                 const std::function<void(Bitmap&)>& paint, const std::string& backupPath,
                 unsigned threads) {
    FirstFailure failure;
    std::unique_ptr<BandSource> source;
    if (!Try(failure, Stage::Read, -1, [&] { source = OpenSource(input); }))
        failure.RethrowIfAny();
    const BmpShape& shape = source->Shape();
    const BandPlan plan = PlanBands(shape, threads);

    // The copy is taken before anything else; it is put in place only once the
    // picture has been read through, as the whole picture's would have been.
    std::optional<FileReplacement> backup;
    if (!backupPath.empty())
        Try(failure, Stage::Backup, 0, [&] {
            backup.emplace(backupPath);
            backup->WriteCopyOf(*input.File());
            backup->Prepare();
        });
    std::optional<FileReplacement> result;
    std::unique_ptr<BandSink> sink;
    Try(failure, Stage::Write, -1, [&] {
        result.emplace(outPath);
        sink = OpenSink(*result, format, shape);
    });

    const bool topDown = shape.Order == RowOrder::TopDown;
    // The whole picture is changed row by row from the top.
    const auto paintOrder = [&](std::int32_t band) {
        return topDown ? band : plan.bands - 1 - band;
    };
    std::atomic<std::int32_t> next{0};
    Turns reads, writes;
    const bool readsInOrder = !source->AnyOrder();
    const bool writesInOrder = sink && !sink->AnyOrder();
    const auto work = [&] {
        Bitmap rows;
        std::vector<std::uint8_t> readScratch, writeScratch;
        for (std::int32_t band; (band = next++) < plan.bands;) {
            const std::int32_t first = band * plan.rows;
            const std::int32_t count = std::min(plan.rows, shape.Height - first);
            const std::int32_t from = std::max(0, first - 1);
            const std::int32_t to = std::min(shape.Height, first + count + 1);
            bool read = false;
            if (readsInOrder)
                reads.Wait(band);
            if (failure.Worth(Stage::Read, band))
                read = Try(failure, Stage::Read, band,
                           [&] { source->Read(from, to - from, rows, readScratch); });
            if (readsInOrder)
                reads.Pass();
            bool painted = read;
            if (read && paint && failure.Worth(Stage::Paint, paintOrder(band)))
                painted = Try(failure, Stage::Paint, paintOrder(band), [&] { paint(rows); });
            if (writesInOrder)
                writes.Wait(band);
            if (painted && !failure.Any())
                Try(failure, Stage::Write, band,
                    [&] { sink->Write(rows, first - from, count, first, writeScratch); });
            if (writesInOrder)
                writes.Pass();
        }
    };
    {
        std::vector<std::jthread> workers;
        for (unsigned i = 1; i < plan.workers; ++i)
            workers.emplace_back(work);
        work();
    }
    if (!failure.Any())
        Try(failure, Stage::Write, plan.bands, [&] { sink->Finish(); });

    if (backup && !failure.AnyIn(Stage::Backup))
        Try(failure, Stage::Backup, 1, [&] { backup->Commit(); });
    failure.RethrowIfAny();
    result->Commit();
}

StreamSettings SetStreamSettings(const StreamSettings& settings) {
    const StreamSettings old{g_streamAbove.exchange(settings.aboveBytes),
                             g_bandRows.exchange(settings.bandRows)};
    return old;
}

} // namespace rindel::cli
