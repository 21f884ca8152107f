#include "cli/StreamedPaint.h"

#include "cli/PictureInput.h"
#include "cli/SpilledBytes.h"
#include "cli/Streams.h"
#include "core/Error.h"
#include "core/ParallelFor.h"
#include "files/SafeFile.h"
#include "formats/BmpBands.h"
#include "formats/PngFile.h"
#include "formats/PngFrames.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace rindel::cli {

namespace {

// Below this the whole picture is read as it always was: streaming pays only where
// memory would run short.
constexpr std::uint64_t kStreamAboveBytes = std::uint64_t{64} << 20;
// The rows of a band: a few MB, which every stage handles at its full speed.
constexpr std::uint64_t kBandBytes = std::uint64_t{2} << 20;
// Bands worked at once; more than this only waits on the disk, unless each is
// deflated.
constexpr unsigned kMaxBandsAtOnce = 4;
constexpr unsigned kMaxDeflatedBandsAtOnce = 8;

unsigned MostBandsAtOnce(PictureFormat format) {
    return format == PictureFormat::Png ? kMaxDeflatedBandsAtOnce : kMaxBandsAtOnce;
}

std::atomic<std::uint64_t> g_streamAbove{kStreamAboveBytes};
std::atomic<std::int32_t> g_bandRows{0};
std::atomic<std::uint64_t> g_held{UINT64_MAX};

struct BandPlan {
    std::int32_t rows = 0;  // of a band
    std::int32_t bands = 0; // in the picture
    unsigned workers = 1;
};

BandPlan PlanBands(const BmpShape& shape, PictureFormat format, unsigned threads) {
    BandPlan plan;
    const std::uint64_t rowBytes =
        std::max<std::uint64_t>(Bitmap::StrideFor(shape.Width), 4 * std::uint64_t(shape.Width));
    plan.rows = g_bandRows > 0 ? g_bandRows.load()
                               : static_cast<std::int32_t>(std::clamp<std::uint64_t>(
                                     kBandBytes / rowBytes, 1, std::uint64_t(shape.Height)));
    plan.bands =
        static_cast<std::int32_t>((std::int64_t{shape.Height} + plan.rows - 1) / plan.rows);
    plan.workers = std::clamp<unsigned>(threads == 0 ? static_cast<unsigned>(CoreCount()) : threads,
                                        1, MostBandsAtOnce(format));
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

class BmpBands final : public BandSource {
public:
    BmpBands(const ReadOnlyFile& file, const BmpLayout& layout) : m_reader(file, layout) {}
    const BmpShape& Shape() const override { return m_reader.Shape(); }
    bool AnyOrder() const override { return true; }
    void Read(std::int32_t first, std::int32_t count, Bitmap& band,
              std::vector<std::uint8_t>& scratch) override {
        m_reader.Read(first, count, band, scratch);
    }

private:
    BmpBandReader m_reader;
};

// PNG rows come one after another: the rows of context a band shares with the one
// before are kept from it.
class PngBands final : public BandSource {
public:
    explicit PngBands(const ReadOnlyFile& file) : m_reader(file) {
        m_shape = {m_reader.Width(), m_reader.Height(),   RowOrder::TopDown,
                   HeaderForm::Info, rindel::BmpSource{}, m_reader.HasAlpha()};
    }
    const BmpShape& Shape() const override { return m_shape; }
    bool AnyOrder() const override { return false; }
    void Read(std::int32_t first, std::int32_t count, Bitmap& band,
              std::vector<std::uint8_t>&) override {
        if (band.IsEmpty() || band.Height() != count) {
            band = Bitmap::CreateBlack(m_shape.Width, count, RowOrder::TopDown, HeaderForm::Info,
                                       rindel::BmpSource{});
            if (m_shape.Alpha)
                band.AddAlpha(0);
        }
        const auto width = static_cast<std::size_t>(m_shape.Width);
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t y = first + i;
            std::uint8_t* bgr = band.PixelRow(i);
            std::uint8_t* alpha = m_shape.Alpha ? band.AlphaRow(i) : nullptr;
            if (y < m_next) {
                const Held& held = m_held[static_cast<std::size_t>(y) % m_held.size()];
                std::copy(held.bgr.begin(), held.bgr.end(), bgr);
                if (alpha)
                    std::copy(held.alpha.begin(), held.alpha.end(), alpha);
                continue;
            }
            m_reader.ReadRow(bgr, alpha);
            ++m_next;
            Held& held = m_held[static_cast<std::size_t>(y) % m_held.size()];
            held.bgr.assign(bgr, bgr + 3 * width);
            if (alpha)
                held.alpha.assign(alpha, alpha + width);
        }
    }

private:
    struct Held {
        std::vector<std::uint8_t> bgr, alpha;
    };
    PngRowReader m_reader;
    BmpShape m_shape;
    std::int32_t m_next = 0;
    // The rows a band shares with the one before: its two of context above and its own
    // first, the one before's last own and its row below.
    std::array<Held, 3> m_held;
};

// What a worker makes of its band for the sink.
struct BandWork {
    std::vector<std::uint8_t> bytes;
    PngOnePassWriter::Band png;
};

// Where a band's own rows go: rows [from, from + count) of band, the stored rows
// [first, first + count) of the picture.
class BandSink {
public:
    virtual ~BandSink() = default;
    // Write may run on several threads at once, in any order.
    virtual bool AnyOrder() const = 0;
    // Bands go to Write from the picture's top, whatever the order of its rows.
    virtual bool FromTheTop() const { return false; }
    // Rows above a band's own that the sink reads, as changed.
    virtual std::int32_t RowsAbove() const { return 0; }
    // Before Write, on several threads at once, in any order.
    virtual void Encode(const Bitmap&, std::int32_t, std::int32_t, std::int32_t, BandWork&) {}
    // Whether Settle comes between Encode and Pack, one band at a time in Write's order.
    virtual bool Settles() const { return false; }
    virtual void Settle(BandWork&) {}
    // After Settle, on several threads at once, in any order.
    virtual void Pack(const Bitmap&, std::int32_t, std::int32_t, std::int32_t, BandWork&) {}
    virtual void Write(const Bitmap& band, std::int32_t from, std::int32_t count,
                       std::int32_t first, BandWork& work) = 0;
    // After the last band.
    virtual void Finish() {}
    // True once the bands to come can change nothing.
    virtual bool Enough() const { return false; }
};

class BmpSink final : public BandSink {
public:
    BmpSink(FileReplacement& file, const BmpShape& shape) : m_writer(file, shape) {}
    // Writers of one file wait on its lock in the kernel, spinning: one at a time, in
    // the file's order, is faster.
    bool AnyOrder() const override { return false; }
    void Write(const Bitmap& band, std::int32_t from, std::int32_t count, std::int32_t first,
               BandWork& work) override {
        m_writer.Write(band, from, count, first, work.bytes);
    }

private:
    BmpBandWriter m_writer;
};

// A stored range of a band as rows from the picture's top.
struct TopRows {
    std::int32_t from, first;
};
TopRows FromTop(const Bitmap& band, std::int32_t from, std::int32_t count, std::int32_t first,
                std::int32_t height) {
    if (band.Order() == RowOrder::TopDown)
        return {from, first};
    return {band.Height() - from - count, height - first - count};
}

// A PNG result made in one pass, its compressed rows held (up to held bytes, else in
// unnamed temporary files beside it) while it may still take a palette.
class PngSink final : public BandSink {
public:
    PngSink(FileReplacement& file, const BmpShape& shape, unsigned threads,
            const std::string& folder, std::uint64_t held)
        : m_file(file), m_height(shape.Height), m_indexed(folder, file.Path(), held / 2),
          m_trueColour(folder, file.Path(), held - held / 2),
          m_writer(shape.Width, shape.Height, shape.Alpha, threads, m_indexed, m_trueColour) {
        m_writer.StreamTo(file);
    }
    bool AnyOrder() const override { return false; }
    bool FromTheTop() const override { return true; }
    std::int32_t RowsAbove() const override { return 1; }
    void Encode(const Bitmap& band, std::int32_t from, std::int32_t count, std::int32_t first,
                BandWork& work) override {
        m_writer.Gather(band, FromTop(band, from, count, first, m_height).from, count, work.png);
    }
    bool Settles() const override { return true; }
    void Settle(BandWork& work) override { m_writer.Settle(work.png); }
    void Pack(const Bitmap& band, std::int32_t from, std::int32_t count, std::int32_t first,
              BandWork& work) override {
        const TopRows top = FromTop(band, from, count, first, m_height);
        m_writer.Deflate(band, top.from, count, top.first, work.png);
    }
    void Write(const Bitmap& band, std::int32_t from, std::int32_t count, std::int32_t first,
               BandWork& work) override {
        m_writer.Store(FromTop(band, from, count, first, m_height).first, count, work.png);
    }
    void Finish() override { m_writer.Finish(m_file); }

private:
    FileReplacement& m_file;
    std::int32_t m_height;
    SpilledBytes m_indexed, m_trueColour;
    PngOnePassWriter m_writer;
};

std::unique_ptr<BandSource> OpenSource(const PictureInput& input) {
    if (input.Format() == PictureFormat::Png)
        return std::make_unique<PngBands>(*input.File());
    return std::make_unique<BmpBands>(*input.File(), input.Layout());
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

// A file's first bytes, where its format's own header says what matters here.
std::array<std::uint8_t, 32> Head(const PictureInput& input) {
    std::array<std::uint8_t, 32> head{};
    const std::span<const std::uint8_t> read = input.Head();
    std::copy_n(read.begin(), std::min(head.size(), read.size()), head.begin());
    return head;
}

// Width and height as the headers claim them.
std::pair<std::int32_t, std::int32_t> ClaimedSize(const PictureInput& input) {
    if (input.Format() == PictureFormat::Bmp)
        return {input.Layout().Width, input.Layout().Height};
    const std::array<std::uint8_t, 32> head = Head(input);
    const auto big32 = [&](std::size_t at) {
        return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 |
               std::uint32_t{head[at + 2]} << 8 | head[at + 3];
    };
    const auto clamp = [](std::uint32_t v) {
        return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX));
    };
    return {clamp(big32(16)), clamp(big32(20))};
}

// Whether any band's own rows were changed by the paint: each band is compared with
// its rows as read before they are written, until one differs. What nothing compared
// has not changed.
class ChangeWatch {
public:
    // Whether the bands still need comparing.
    bool Watching() const { return !m_changed.load(std::memory_order_relaxed); }
    void Changed() { m_changed = true; }
    bool AnyChanged() const { return m_changed; }

private:
    std::atomic<bool> m_changed{false};
};

// The stored rows [from, from + count) of band, colour and alpha, one after another.
void KeepRows(const Bitmap& band, std::int32_t from, std::int32_t count,
              std::vector<std::uint8_t>& kept) {
    const auto width = static_cast<std::size_t>(band.Width());
    const std::size_t rowBytes = 3 * width + (band.HasAlpha() ? width : 0);
    kept.resize(rowBytes * static_cast<std::size_t>(count));
    std::uint8_t* to = kept.data();
    for (std::int32_t i = from; i < from + count; ++i) {
        to = std::copy_n(band.StoredRow(i), 3 * width, to);
        if (band.HasAlpha())
            to = std::copy_n(band.StoredAlphaRow(i), width, to);
    }
}

bool SameRows(const Bitmap& band, std::int32_t from, std::int32_t count,
              const std::vector<std::uint8_t>& kept) {
    const auto width = static_cast<std::size_t>(band.Width());
    const std::uint8_t* at = kept.data();
    for (std::int32_t i = from; i < from + count; ++i) {
        if (!std::equal(at, at + 3 * width, band.StoredRow(i)))
            return false;
        at += 3 * width;
        if (band.HasAlpha()) {
            if (!std::equal(at, at + width, band.StoredAlphaRow(i)))
                return false;
            at += width;
        }
    }
    return true;
}

// One run through the bands: each read, changed by paint and handed to sink (none:
// only read and changed, for the failures they meet), and compared with its rows as
// read while watch (if any) is watching.
void RunBands(BandSource& source, BandSink* sink, const BandPaint& change, const BandPlan& plan,
              FirstFailure& failure, ChangeWatch* watch = nullptr) {
    const BmpShape& shape = source.Shape();
    const bool topDown = shape.Order == RowOrder::TopDown;
    // The whole picture is changed row by row from the top.
    const auto paintOrder = [&](std::int32_t band) {
        return topDown ? band : plan.bands - 1 - band;
    };
    const bool fromTheTop = sink && sink->FromTheTop() && !topDown;
    const auto& paint = change.paint;
    // A row the sink reads above a band is changed with its own neighbours.
    const std::int32_t around = paint ? change.neighbourRows : 0;
    const std::int32_t above = around + (sink ? sink->RowsAbove() : 0);
    const std::int32_t before = topDown ? above : around;
    const std::int32_t after = topDown ? around : above;
    std::atomic<std::int32_t> next{0};
    Turns reads, settles, writes;
    const bool readsInOrder = !source.AnyOrder();
    const bool settlesInOrder = sink && sink->Settles();
    const bool writesInOrder = sink && !sink->AnyOrder();
    const auto work = [&] {
        Bitmap rows;
        std::vector<std::uint8_t> scratch, asRead;
        BandWork made;
        for (std::int32_t step; (step = next++) < plan.bands;) {
            const std::int32_t band = fromTheTop ? plan.bands - 1 - step : step;
            const std::int32_t first = band * plan.rows;
            const std::int32_t count = std::min(plan.rows, shape.Height - first);
            const std::int32_t from = std::max(0, first - before);
            const std::int32_t to = std::min(shape.Height, first + count + after);
            const bool wanted = !(sink && sink->Enough());
            bool done = false;
            if (readsInOrder)
                reads.Wait(step);
            if (wanted && failure.Worth(Stage::Read, band))
                done = Try(failure, Stage::Read, band,
                           [&] { source.Read(from, to - from, rows, scratch); });
            if (readsInOrder)
                reads.Pass();
            if (done && paint && failure.Worth(Stage::Paint, paintOrder(band)))
                done = Try(failure, Stage::Paint, paintOrder(band), [&] {
                    const bool compared = watch && watch->Watching();
                    if (compared)
                        KeepRows(rows, first - from, count, asRead);
                    paint(rows);
                    if (compared && !SameRows(rows, first - from, count, asRead))
                        watch->Changed();
                });
            done = done && sink && !failure.Any();
            if (done)
                done = Try(failure, Stage::Write, band,
                           [&] { sink->Encode(rows, first - from, count, first, made); });
            if (settlesInOrder)
                settles.Wait(step);
            if (done && settlesInOrder && !failure.Any())
                done = Try(failure, Stage::Write, band, [&] { sink->Settle(made); });
            if (settlesInOrder)
                settles.Pass();
            if (done && !failure.Any())
                done = Try(failure, Stage::Write, band,
                           [&] { sink->Pack(rows, first - from, count, first, made); });
            if (writesInOrder)
                writes.Wait(step);
            if (done && !failure.Any())
                Try(failure, Stage::Write, band,
                    [&] { sink->Write(rows, first - from, count, first, made); });
            if (writesInOrder)
                writes.Pass();
        }
    };
    std::vector<std::jthread> workers;
    try {
        for (unsigned i = 1; i < plan.workers; ++i)
            workers.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones there are do every band.
    } catch (const std::bad_alloc&) {
    }
    work();
}

// A result that would be its input as read is not written, nor its backup; a file that
// is no longer the one read is refused as its replacement would have been.
bool KeepUnchanged(const std::string& outPath, const FileRole& outRole) {
    if (outRole.read)
        RefuseIfChanged(outPath, *outRole.read);
    return false;
}

} // namespace

bool CanStream(const PictureInput& input, PictureFormat format, const std::string& outPath) {
    if (!input.File() || outPath == kStandardStream)
        return false;
    if (format != PictureFormat::Bmp && format != PictureFormat::Png)
        return false;
    if (input.Format() == PictureFormat::Bmp) {
        if (!BmpBandReader::Takes(input.Layout()))
            return false;
    } else if (input.Format() != PictureFormat::Png || !PngRowsInOrder(Head(input))) {
        return false;
    }
    // EncodePng tries both of its forms on the smallest pictures.
    constexpr std::int64_t kBothBelowPixels = 1024;
    const auto [width, height] = ClaimedSize(input);
    if (std::int64_t{width} * height < kBothBelowPixels)
        return false;
    if (input.DecodeBytes(format) <= g_streamAbove)
        return false;
    // The rows are an animation's first frame only: the whole picture's path tells of
    // the others, or refuses to write over them.
    if (input.Format() == PictureFormat::Png && PngFrameCount(*input.File()) > 1)
        return false;
    // The output is looked at last: most files are told by their headers alone.
    return !IsStreamPath(outPath);
}

std::uint64_t StreamedBytes(const PictureInput& input, PictureFormat format, unsigned threads,
                            bool compared) {
    const auto [width, height] = ClaimedSize(input);
    const bool bmp = input.Format() == PictureFormat::Bmp;
    const BmpShape shape{std::max(width, 1),  std::max(height, 1),
                         RowOrder::TopDown,   HeaderForm::Info,
                         rindel::BmpSource{}, !bmp || input.Layout().Header.AlphaMask != 0};
    const BandPlan plan = PlanBands(shape, format, threads);
    const auto w = static_cast<std::uint64_t>(shape.Width);
    // A band with its rows of context: its rows and alpha, the file's rows it is
    // decoded from (or the rows kept between PNG bands), and the rows it is written
    // as; a PNG result's rows twice, filtered and deflated, their palette indices, and
    // zlib's own state.
    const std::uint64_t perRow =
        Bitmap::StrideFor(shape.Width) + w + (bmp ? input.Layout().FileStride : 4 * w) + 4 * w +
        (format == PictureFormat::Png ? 2 * (4 * w + 1) + w : 0) + (compared ? 4 * w : 0);
    const std::uint64_t zlib = format == PictureFormat::Png ? std::uint64_t{1} << 20 : 0;
    return plan.workers * ((std::uint64_t(plan.rows) + 3) * perRow + zlib) + 3 * 4 * w + zlib;
}

std::uint64_t HeldCompressedBytes(std::uint64_t room) {
    return std::min<std::uint64_t>(std::uint64_t{64} << 20, room / 4);
}

unsigned StreamThreadsWithin(const PictureInput& input, PictureFormat format, unsigned threads,
                             std::uint64_t room, bool compared) {
    unsigned fit = std::clamp<unsigned>(threads == 0 ? static_cast<unsigned>(CoreCount()) : threads,
                                        1, MostBandsAtOnce(format));
    while (fit > 1 && StreamedBytes(input, format, fit, compared) > room)
        --fit;
    return fit;
}

bool StreamPaint(PictureInput& input, PictureFormat format, const std::string& outPath,
                 const FileRole& outRole, const BandPaint& paint, const std::string& backupPath,
                 unsigned threads, std::uint64_t heldBytes, bool onlyIfChanged) {
    FirstFailure failure;
    std::unique_ptr<BandSource> source;
    if (!Try(failure, Stage::Read, -1, [&] { source = OpenSource(input); }))
        failure.RethrowIfAny();
    const BmpShape shape = source->Shape();
    const BandPlan plan = PlanBands(shape, format, threads);
    ChangeWatch changes;
    ChangeWatch* const watch = onlyIfChanged ? &changes : nullptr;

    std::optional<FileReplacement> result;
    Try(failure, Stage::Write, -1, [&] { result.emplace(outPath, outRole); });

    std::unique_ptr<BandSink> sink;
    if (result)
        Try(failure, Stage::Write, -1, [&] {
            if (format == PictureFormat::Png)
                sink =
                    std::make_unique<PngSink>(*result, shape, plan.workers,
                                              std::filesystem::path(outPath).parent_path().string(),
                                              g_held != UINT64_MAX ? g_held.load() : heldBytes);
            else
                sink = std::make_unique<BmpSink>(*result, shape);
        });
    RunBands(*source, sink.get(), paint, plan, failure, watch);
    // Read and changed through, nothing changed: what was written is dropped, and what
    // failed in the writing is no one's concern, as the whole picture's path would never
    // have written.
    if (watch && !failure.AnyIn(Stage::Paint) && !changes.AnyChanged())
        return KeepUnchanged(outPath, outRole);
    if (!failure.Any())
        Try(failure, Stage::Write, plan.bands, [&] { sink->Finish(); });

    // The byte copy of the input as opened, once the whole input has been read and is
    // known to change, put in place before the result, as the whole picture's path
    // would have.
    if (!backupPath.empty() && !failure.AnyIn(Stage::Backup))
        Try(failure, Stage::Backup, 0, [&] {
            FileReplacement backup(backupPath, FileRole::BackupOf(input.File()->Identity()));
            backup.WriteCopyOf(*input.File());
            backup.Prepare();
            // Nothing is written when the file is no longer the one read.
            if (result)
                result->RefuseIfReplaced();
            backup.Commit();
        });
    failure.RethrowIfAny();
    result->Commit();
    return true;
}

StreamSettings SetStreamSettings(const StreamSettings& settings) {
    const StreamSettings old{g_streamAbove.exchange(settings.aboveBytes),
                             g_bandRows.exchange(settings.bandRows),
                             g_held.exchange(settings.heldBytes)};
    return old;
}

} // namespace rindel::cli
