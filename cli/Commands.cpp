#include "cli/Commands.h"

#include "cli/FileRuns.h"
#include "cli/FillPlan.h"
#include "cli/KeepPlan.h"
#include "cli/MemoryBudget.h"
#include "cli/PictureInput.h"
#include "cli/StreamedCheck.h"
#include "cli/StreamedPaint.h"
#include "cli/Streams.h"
#include "cli/Targets.h"
#include "cli/TerminalText.h"
#include "cli/UsageError.h"
#include "cli/Workers.h"
#include "core/Bitmap.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "core/NearColours.h"
#include "core/PaintRecipe.h"
#include "core/WouldChange.h"
#include "files/SafeFile.h"
#include "formats/BmpWriter.h"
#include "formats/FormatTable.h"
#include "formats/PictureFile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace rindel::cli {

namespace {

// An --indexed result's palette: the kept colours in table order, then the fill colour
// unless it is one of them.
std::vector<Rgb> PlanPalette(const KeepPlan& kept, std::optional<Rgb> fill) {
    std::vector<Rgb> palette;
    if (kept.anyKept)
        palette = kept.compiled->KeptColours();
    if (fill && std::find(palette.begin(), palette.end(), *fill) == palette.end())
        palette.push_back(*fill);
    // A PNG's PLTE holds 256 entries; more would fail every file alike.
    constexpr std::size_t kMaxPaletteEntries = 256;
    if (palette.size() > kMaxPaletteEntries)
        throw UsageError(Msg::TooManyPaletteColours(static_cast<int>(kMaxPaletteEntries)));
    return palette;
}

// How one picture is changed, and the palette an --indexed result is written with.
struct PaintStep {
    std::function<void(Bitmap&)> paint;
    // The rows on either side of a band that paint reads, as its recipe says.
    std::int32_t neighbourRows = 1;
    std::vector<Rgb> palette;
};

// "-" is standard output; a file is replaced only once the new one is complete.
void WriteBytes(const std::vector<std::uint8_t>& bytes, const std::string& path,
                const FileRole& role) {
    const std::span<const std::byte> parts[] = {std::as_bytes(std::span(bytes))};
    if (path == kStandardStream)
        WriteStandardOutput(parts);
    else
        ReplaceFile(path, parts, role);
}

void WriteResult(const Bitmap& picture, const std::string& path, PictureFormat format,
                 const FileRole& role) {
    if (path != kStandardStream)
        WritePicture(picture, path, format, role);
    else if (format == PictureFormat::Bmp)
        WriteStandardOutput(EncodedBmp(picture).Parts()); // straight from the rows
    else
        WriteBytes(EncodePicture(picture, format), path, role);
}

// What a result is to its input: the file itself when it replaces it, else a new
// picture made from it.
FileRole ResultRole(const PictureInput& input, bool replacesInput) {
    std::optional<FileIdentity> read;
    if (input.File())
        read = input.File()->Identity();
    return replacesInput && read ? FileRole::Over(*read) : FileRole::ResultOf(read);
}

// What refuses a result written over its own input before anything of it is decoded:
// a lossy file is not written back, nor is a file in another format than its own.
void RefuseReplacing(const PictureInput& input, const std::optional<PictureFormat>& asked,
                     const std::string& output) {
    if (const FormatDescriptor* row = Describe(input.Format()); row && !row->MayOverwrite)
        throw Error(Msg::CannotOverwrite(row->Name));
    if (asked && *asked != input.Format())
        throw Error(Msg::OutputIsInputOfAnotherFormat(output));
}

// A BMP cut short is told; over itself its result would make the missing rows black
// for good, so there it is refused unless allowed.
void TellMissingRows(const PictureInput& input, bool replacesInput, bool allowed,
                     const std::function<void(const std::string&)>& tell) {
    const std::int32_t rows = input.MissingRows();
    if (rows == 0)
        return;
    if (replacesInput && !allowed)
        throw Error(Msg::MissingRowsNotReplaced(rows));
    tell(Msg::MissingRowsFilled(rows));
}

// The memory budget --memory gives; 0: the default one.
std::uint64_t BudgetBytes(std::uint64_t memoryMiB) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    return memoryMiB == 0                  ? MemoryBudget::Default()
           : memoryMiB > UINT64_MAX / kMiB ? UINT64_MAX
                                           : memoryMiB * kMiB;
}

// Decodes input within what budget gives it and hands the picture to work, which
// holds that room till it returns.
void WithPicture(MemoryBudget& budget, PictureInput& input, PictureFormat output,
                 const std::function<void(DecodedPicture&)>& work) {
    const std::uint64_t need = input.DecodeBytes(output);
    // Of a size no header tells, the picture is held to what the budget gives.
    const MemoryBudget::Hold hold =
        budget.Take(input.SizeKnown() ? need : std::min(need, budget.Total()));
    DecodedPicture decoded = input.Decode(hold.Bytes(), output);
    work(decoded);
}

// The format a result takes: the one asked for, else its input's own, never JPEG.
PictureFormat ResultFormat(const std::optional<PictureFormat>& asked, const PictureInput& input) {
    const PictureFormat format = asked.value_or(input.Format());
    if (std::optional<std::string> refusal = SaveRefusal(format))
        throw Error(std::move(*refusal));
    return format;
}

std::string FormatName(PictureFormat format) {
    const FormatDescriptor* row = Describe(format);
    return row ? std::string(row->CliName) : "-";
}

std::string CompressionName(std::uint32_t compression) {
    switch (compression) {
    case 0:
        return "BI_RGB";
    case 1:
        return "BI_RLE8";
    case 2:
        return "BI_RLE4";
    case 3:
        return "BI_BITFIELDS";
    case 6:
        return "BI_ALPHABITFIELDS";
    default:
        return std::to_string(compression);
    }
}

// Runs what a command works out before it touches a file; a refusal is told, and the
// command then ends with kExitUsage, nothing done.
bool PlanOrRefuse(const std::function<void()>& plan) {
    try {
        plan();
        return true;
    } catch (const UsageError& e) {
        PrintProblem("rindel-cli", e.Message());
    } catch (const std::bad_alloc&) {
        PrintProblem("rindel-cli", Msg::OutOfResources());
    }
    return false;
}

// What a run of fill or remap works out before it touches a file.
struct PaintRun {
    PaintStep step;
    std::vector<Target> targets;
};

// plan and the targets refuse a command line with a UsageError before any file is
// touched.
PaintRun PlanPaint(const PaintOptions& options, const std::function<PaintStep()>& plan) {
    PaintRun run;
    run.targets = PlanOutputs(options);
    if (options.indexed)
        for (const Target& target : run.targets)
            if (target.Format && *target.Format != PictureFormat::Png)
                throw UsageError(Msg::IndexedNeedsPng());
    run.step = plan();
    return run;
}

// The pixels, alpha included, in which the two pictures of one size differ.
std::uint64_t ChangedPixels(const Bitmap& before, const Bitmap& after) {
    std::uint64_t changed = 0;
    const auto width = static_cast<std::size_t>(after.Width());
    for (std::int32_t y = 0; y < after.Height(); ++y) {
        const std::uint8_t* a = before.PixelRow(y);
        const std::uint8_t* b = after.PixelRow(y);
        const std::uint8_t* alphaA = before.HasAlpha() ? before.AlphaRow(y) : nullptr;
        const std::uint8_t* alphaB = after.HasAlpha() ? after.AlphaRow(y) : nullptr;
        for (std::size_t x = 0; x < width; ++x)
            changed += a[3 * x] != b[3 * x] || a[3 * x + 1] != b[3 * x + 1] ||
                       a[3 * x + 2] != b[3 * x + 2] || (alphaA && alphaA[x] != alphaB[x]);
    }
    return changed;
}

// Pictures up to this size are written by a folder's few writers (FolderWriters),
// which hold up to the backlog's bytes of results handed to them.
constexpr std::size_t kHandedUpToBytes = std::size_t{8} << 20;
constexpr std::uint64_t kHandedBacklogBytes = std::uint64_t{64} << 20;

// How a run's small results are written: handed to the writers of their folder, a
// failure told by failed with the file's index, or (none) here, failing the file.
struct HandedWrites {
    FolderWriters& writers;
    std::function<void(std::size_t, const std::string&)> failed;
};

// Reads, changes through the run's step, and writes input i of fill or remap, telling
// its notices. Returns what was done; its pixels changed are counted when counting and
// the picture was painted whole.
FileOutcome PaintFile(const PaintOptions& options, const PaintRun& run, MemoryBudget& budget,
                      std::size_t i, const std::function<void(const std::string&)>& tell,
                      bool counting, const HandedWrites* handed = nullptr) {
    const std::string& name = options.inputs[i];
    const Target& target = run.targets[i];
    const PaintStep& step = run.step;
    FileOutcome outcome;
    outcome.output = target.Path;
    PictureInput input(name);
    if (target.ReplacesInput)
        RefuseReplacing(input, target.Format, target.Path);
    // A path that has become a pipe since it was planned has no file to copy.
    if (!target.Backup.empty() && !input.File())
        throw Error(Msg::StreamNotReplaced(name));
    const PictureFormat format = ResultFormat(target.Format, input);
    if (options.indexed && format != PictureFormat::Png)
        throw Error(Msg::IndexedNeedsPng());
    const auto unchanged = [&] {
        tell(Msg::UnchangedNotWritten());
        outcome.status = FileStatus::Unchanged;
        outcome.pixelsChanged = 0;
    };
    if (!options.indexed && CanStream(input, format, target.Path)) {
        // Its headers tell its missing rows: before anything is written.
        const bool onlyIfChanged = target.ReplacesInput && input.MissingRows() == 0;
        const unsigned threads = StreamThreadsWithin(
            input, format, ThreadsPerPicture(options.jobs, options.inputs.size()), budget.Total(),
            onlyIfChanged);
        const std::uint64_t bands = StreamedBytes(input, format, threads, onlyIfChanged);
        const std::uint64_t held =
            format == PictureFormat::Png
                ? HeldCompressedBytes(budget.Total() - std::min(bands, budget.Total()))
                : 0;
        const MemoryBudget::Hold hold = budget.Take(bands + held);
        TellMissingRows(input, target.ReplacesInput, options.allowMissingRows, tell);
        if (!StreamPaint(input, format, target.Path, ResultRole(input, target.ReplacesInput),
                         {step.paint, step.neighbourRows}, target.Backup, threads, held,
                         onlyIfChanged))
            unchanged();
        return outcome;
    }
    WithPicture(budget, input, format, [&](DecodedPicture& decoded) {
        if (decoded.frames > 1) {
            // Writing back only the first frame would lose the others.
            if (target.ReplacesInput)
                throw Error(Msg::CannotOverwriteFrames(decoded.frames));
            tell(Msg::FirstFrameOnly(decoded.frames));
        }
        TellMissingRows(input, target.ReplacesInput, options.allowMissingRows, tell);
        // A file its change leaves as it is keeps its bytes, and its backup: a run
        // again over files done writes nothing. One cut short is written whole.
        if (target.ReplacesInput && input.File() && input.MissingRows() == 0 &&
            !WouldChange(decoded.picture, step.paint)) {
            RefuseIfChanged(target.Path, input.File()->Identity());
            unchanged();
            return;
        }
        // The bytes as they were read, not the picture: a backup loses nothing.
        // Neither is written when the file is no longer the one read.
        if (!target.Backup.empty()) {
            if (target.ReplacesInput)
                RefuseIfChanged(target.Path, input.File()->Identity());
            ReplaceFileWithCopy(target.Backup, *input.File());
        }
        Bitmap before;
        if (counting)
            before.TakeCopy(decoded.picture); // shared until the paint writes
        step.paint(decoded.picture);
        if (counting)
            outcome.pixelsChanged = ChangedPixels(before, decoded.picture);
        const FileRole role = ResultRole(input, target.ReplacesInput);
        // A large picture's files are nothing beside its rows, and standard output has
        // one writer anyway: written here.
        if (!handed || target.Path == kStandardStream ||
            decoded.picture.ImageBytes() > kHandedUpToBytes) {
            if (options.indexed)
                WriteBytes(EncodePngIndexed(decoded.picture, step.palette), target.Path, role);
            else
                WriteResult(decoded.picture, target.Path, format, role);
            return;
        }
        // Encoded here, at -j; only the file's making, writing and naming wait their turn.
        std::vector<std::uint8_t> encoded;
        if (options.indexed)
            encoded = EncodePngIndexed(decoded.picture, step.palette);
        else if (format != PictureFormat::Bmp)
            encoded = EncodePicture(decoded.picture, format);
        const bool fromRows = encoded.empty();
        const std::uint64_t bytes = fromRows ? decoded.picture.ImageBytes() : encoded.size();
        handed->writers.Hand(target.Path, bytes,
                             [handed, i, fromRows, format, role, path = target.Path,
                              encoded = std::move(encoded),
                              picture = fromRows ? std::move(decoded.picture) : Bitmap()] {
                                 try {
                                     fromRows ? WriteResult(picture, path, format, role)
                                              : WriteBytes(encoded, path, role);
                                 } catch (const Error& e) {
                                     handed->failed(i, e.what());
                                 } catch (const std::bad_alloc&) {
                                     handed->failed(i, Msg::OutOfResources());
                                 }
                             });
    });
    return outcome;
}

// Every input of fill and remap.
int RunPaint(const PaintOptions& options, const std::function<PaintStep()>& plan) {
    PaintRun run;
    if (!PlanOrRefuse([&] { run = PlanPaint(options, plan); }))
        return kExitUsage;

    MemoryBudget budget(BudgetBytes(options.memoryMiB));
    Reporter reporter(options.inputs.size());
    // Beyond a few writers into one folder, more only wait on its lock, spinning: the
    // workers hand their small results to a few and go on reading and painting.
    FolderWriters writers(kHandedBacklogBytes);
    std::atomic<bool> allWritten{true};
    const HandedWrites handed{writers, [&](std::size_t i, const std::string& message) {
                                  allWritten = false;
                                  reporter.Tell(options.inputs[i], message);
                              }};
    const bool allGood = ForEachFile(
        options.inputs.size(), options.jobs, reporter,
        [&](std::size_t i) {
            PaintFile(
                options, run, budget, i,
                [&](const std::string& notice) { reporter.Tell(options.inputs[i], notice); }, false,
                &handed);
        },
        options.inputs);
    return allGood && allWritten ? kExitOk : kExitFailed;
}

// The same, each file's outcome kept instead of told.
std::vector<FileOutcome> PaintEach(const PaintOptions& options,
                                   const std::function<PaintStep()>& plan) {
    const PaintRun run = PlanPaint(options, plan);
    MemoryBudget budget(BudgetBytes(options.memoryMiB));
    std::vector<FileOutcome> outcomes(options.inputs.size());
    ForEachIndex(
        options.inputs.size(), options.jobs,
        [&](std::size_t i) {
            std::vector<std::string> notices;
            FileOutcome outcome = PaintFile(
                options, run, budget, i,
                [&](const std::string& notice) { notices.push_back(notice); }, true);
            outcome.notices = std::move(notices);
            outcomes[i] = std::move(outcome);
        },
        [&](std::size_t i, const std::string& message) {
            outcomes[i].status = FileStatus::Failed;
            outcomes[i].message = message;
            outcomes[i].output.clear();
        });
    return outcomes;
}

// A picture with stray pixels: its line, then its most frequent stray colours.
std::string StrayLines(const std::string& path, const StrayReport& report) {
    // A path of a tab or a line end would break the columns.
    std::string text = Printable(path) + '\t' + std::to_string(report.Pixels) + '\t' +
                       std::to_string(report.Colours) + '\n';
    for (const StrayColour& stray : report.MostFrequent)
        text += '\t' + std::to_string(stray.Colour.Red) + ',' + std::to_string(stray.Colour.Green) +
                ',' + std::to_string(stray.Colour.Blue) + '\t' + std::to_string(stray.Pixels) +
                '\n';
    return text;
}

// The kept colours compiled already and their near options (Tolerance, Metric), given
// by a caller in place of the options' own.
struct GivenKeep {
    const KeepPlan& kept;
    const NearOptions& near;
};

PaintStep FillStep(const FillOptions& options, FillPlan planned) {
    auto plan = std::make_shared<const FillPlan>(std::move(planned));
    PaintStep step;
    if (options.indexed)
        step.palette = PlanPalette(plan->kept, plan->recipe.Fill);
    step.paint = [plan](Bitmap& picture) { Paint(picture, *plan); };
    step.neighbourRows = plan->recipe.NeighbourRows();
    return step;
}

PaintStep RemapStep(const PaintOptions& options, const GivenKeep* given) {
    PaintRecipe recipe{PaintMode::Remap, {}, {}};
    if (given) {
        recipe.Near.Tolerance = given->near.Tolerance;
        recipe.Near.Metric = given->near.Metric;
    } else {
        recipe.Near = PlanNear(options);
    }
    recipe.Near.Snap = options.edges ? Snapping::Edges : Snapping::Nearest;
    recipe.Near.Threads = ThreadsPerPicture(options.jobs, options.inputs.size());
    auto kept = std::make_shared<const KeepPlan>(given ? given->kept : PlanKeep(options, false));
    if (!kept->anyKept)
        throw UsageError(Msg::NothingKept());
    PaintStep step;
    if (options.indexed)
        step.palette = PlanPalette(*kept, std::nullopt);
    step.paint = [kept, recipe](Bitmap& picture) { Paint(picture, *kept->compiled, recipe); };
    step.neighbourRows = recipe.NeighbourRows();
    return step;
}

// What check works out before it reads a file.
struct CheckRun {
    NearOptions near;
    KeepPlan kept;
};

CheckRun PlanCheck(const CheckOptions& options, const GivenKeep* given) {
    CheckRun run;
    if (std::count(options.inputs.begin(), options.inputs.end(), kStandardStream) > 1)
        throw UsageError(Msg::SameStreamTwice(kStandardStream));
    if (given) {
        run.near.Tolerance = given->near.Tolerance;
        run.near.Metric = given->near.Metric;
    } else {
        run.near = PlanNear(options);
    }
    run.near.Threads = ThreadsPerPicture(options.jobs, options.inputs.size());
    run.kept = given ? given->kept : PlanKeep(options, false);
    if (!run.kept.anyKept)
        throw UsageError(Msg::NothingKept());
    return run;
}

// The stray colours of the picture at name, its notices told.
StrayReport CheckFile(const CheckRun& run, MemoryBudget& budget, const std::string& name,
                      const std::function<void(const std::string&)>& tell) {
    PictureInput input(name);
    if (CanStreamCheck(input)) {
        const MemoryBudget::Hold hold = budget.Take(StreamedCheckBytes(input));
        const StrayReport report = StreamedStrays(input, *run.kept.compiled, run.near);
        // Told once the picture is read, as the whole picture's reading tells it.
        TellMissingRows(input, false, true, tell);
        return report;
    }
    StrayReport report;
    // Nothing is written: the least a result would take.
    WithPicture(budget, input, PictureFormat::Bmp, [&](DecodedPicture& decoded) {
        if (decoded.frames > 1)
            tell(Msg::FirstFrameOnly(decoded.frames));
        TellMissingRows(input, false, true, tell);
        report = FindStrayColours(decoded.picture, *run.kept.compiled, run.near);
    });
    return report;
}

// A picture's bytes changed through step and written as a file of the run would be, in
// format (none: the input's own).
std::vector<std::uint8_t> PaintBytes(std::span<const std::uint8_t> bytes,
                                     const PaintOptions& options, const PaintStep& step,
                                     std::optional<PictureFormat> format) {
    if (options.indexed && format && *format != PictureFormat::Png)
        throw UsageError(Msg::IndexedNeedsPng());
    DecodedPicture decoded = DecodePicture(bytes);
    const PictureFormat written = format.value_or(decoded.format);
    if (std::optional<std::string> refusal = SaveRefusal(written))
        throw Error(std::move(*refusal));
    if (options.indexed && written != PictureFormat::Png)
        throw Error(Msg::IndexedNeedsPng());
    step.paint(decoded.picture);
    return options.indexed ? EncodePngIndexed(decoded.picture, step.palette)
                           : EncodePicture(decoded.picture, written);
}

} // namespace

int RunFill(const FillOptions& options) {
    return RunPaint(options, [&] { return FillStep(options, PlanFill(options)); });
}

int RunRemap(const PaintOptions& options) {
    return RunPaint(options, [&] { return RemapStep(options, nullptr); });
}

std::vector<FileOutcome> FillEach(const FillOptions& options, const KeepPlan& kept,
                                  const NearOptions& near) {
    return PaintEach(options, [&] { return FillStep(options, PlanFill(options, kept, near)); });
}

std::vector<FileOutcome> RemapEach(const PaintOptions& options, const KeepPlan& kept,
                                   const NearOptions& near) {
    const GivenKeep given{kept, near};
    return PaintEach(options, [&] { return RemapStep(options, &given); });
}

std::vector<std::uint8_t> FillBytes(std::span<const std::uint8_t> bytes, const FillOptions& options,
                                    const KeepPlan& kept, const NearOptions& near,
                                    std::optional<PictureFormat> format) {
    return PaintBytes(bytes, options, FillStep(options, PlanFill(options, kept, near)), format);
}

std::vector<std::uint8_t> RemapBytes(std::span<const std::uint8_t> bytes,
                                     const PaintOptions& options, const KeepPlan& kept,
                                     const NearOptions& near, std::optional<PictureFormat> format) {
    const GivenKeep given{kept, near};
    return PaintBytes(bytes, options, RemapStep(options, &given), format);
}

int RunCheck(const CheckOptions& options) {
    CheckRun run;
    if (!PlanOrRefuse([&] { run = PlanCheck(options, nullptr); }))
        return kExitUsage;

    MemoryBudget budget(MemoryBudget::Default());
    Reporter reporter(options.inputs.size());
    InOrderOutput output(options.inputs.size(), reporter);
    std::atomic<bool> allClean{true};
    const bool allRead = ForEachFile(
        options.inputs.size(), options.jobs, reporter,
        [&](std::size_t i) {
            const std::string& name = options.inputs[i];
            std::string text;
            try {
                const StrayReport report =
                    CheckFile(run, budget, name,
                              [&](const std::string& notice) { reporter.Tell(name, notice); });
                if (report.Pixels > 0) {
                    allClean = false;
                    text = StrayLines(name, report);
                }
            } catch (...) {
                output.Give(i, {}); // the failure goes to stderr
                throw;
            }
            output.Give(i, std::move(text));
        },
        options.inputs);
    // Lines lost to a full disk would read as pictures with nothing to tell.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        PrintProblem("rindel-cli", Msg::StreamWrite());
        return kExitFailed;
    }
    return allRead && allClean ? kExitOk : kExitFailed;
}

std::vector<CheckOutcome> CheckEach(const CheckOptions& options, const KeepPlan& kept,
                                    const NearOptions& near) {
    const GivenKeep given{kept, near};
    const CheckRun run = PlanCheck(options, &given);
    MemoryBudget budget(MemoryBudget::Default());
    std::vector<CheckOutcome> outcomes(options.inputs.size());
    ForEachIndex(
        options.inputs.size(), options.jobs,
        [&](std::size_t i) {
            CheckOutcome& outcome = outcomes[i];
            outcome.report =
                CheckFile(run, budget, options.inputs[i],
                          [&](const std::string& notice) { outcome.notices.push_back(notice); });
        },
        [&](std::size_t i, const std::string& message) {
            outcomes[i].failed = true;
            outcomes[i].message = message;
        });
    return outcomes;
}

int RunConvert(const std::string& input, const std::string& output, const std::string& formatName,
               bool allowMissingRows) {
    std::optional<PictureFormat> asked;
    bool replacesInput = false;
    try {
        asked = OutputFormat(output, formatName);
        if (output == kStandardStream && ::isatty(STDOUT_FILENO))
            throw UsageError(Msg::PictureToTerminal());
        replacesInput = ConvertReplacesInput(input, output);
    } catch (const UsageError& e) {
        PrintProblem("rindel-cli", e.Message());
        return kExitUsage;
    }
    try {
        PictureInput picture(input);
        if (replacesInput)
            RefuseReplacing(picture, asked, output);
        const PictureFormat format = ResultFormat(asked, picture);
        const auto tell = [&](const std::string& notice) { PrintProblem(input, notice); };
        if (CanStream(picture, format, output)) {
            TellMissingRows(picture, replacesInput, allowMissingRows, tell);
            StreamPaint(picture, format, output, ResultRole(picture, replacesInput), {}, {}, 0,
                        HeldCompressedBytes(MemoryBudget::Default()));
            return kExitOk;
        }
        const DecodedPicture decoded = picture.Decode();
        if (decoded.frames > 1) {
            if (replacesInput)
                throw Error(Msg::CannotOverwriteFrames(decoded.frames));
            PrintProblem(input, Msg::FirstFrameOnly(decoded.frames));
        }
        TellMissingRows(picture, replacesInput, allowMissingRows, tell);
        WriteResult(decoded.picture, output, format, ResultRole(picture, replacesInput));
    } catch (const Error& e) {
        PrintProblem(input, e.what());
        return kExitFailed;
    }
    return kExitOk;
}

int RunInfo(const std::vector<std::string>& inputs) {
    if (std::count(inputs.begin(), inputs.end(), kStandardStream) > 1) {
        PrintProblem("rindel-cli", Msg::SameStreamTwice(kStandardStream));
        return kExitUsage;
    }
    bool allGood = true;
    for (const std::string& input : inputs) {
        try {
            // A BMP's headers say it all: no pixel is read, however large the picture
            // claims to be. The other formats are decoded whole.
            PictureInput picture(input);
            // A tab, a line end or an escape in a name would forge columns or records.
            const std::string shown = Printable(input);
            if (picture.Format() == PictureFormat::Bmp) {
                const BmpLayout& layout = picture.Layout();
                std::printf("%s\t%d\t%d\t%u\t%u\t%s\t%s\tbmp\t%s\t1\n", shown.c_str(), layout.Width,
                            layout.Height, static_cast<unsigned>(layout.Source.FileBitsPerPixel),
                            static_cast<unsigned>(layout.Source.HeaderSize),
                            CompressionName(layout.Source.Compression).c_str(),
                            layout.Order == RowOrder::TopDown ? "top-down" : "bottom-up",
                            layout.Header.AlphaMask != 0 ? "yes" : "no");
            } else {
                // Header size, compression and row order are BMP's own: "-" for the others.
                const DecodedPicture decoded = picture.Decode();
                std::printf("%s\t%d\t%d\t%d\t-\t-\t-\t%s\t%s\t%d\n", shown.c_str(),
                            decoded.picture.Width(), decoded.picture.Height(), decoded.bitsPerPixel,
                            FormatName(decoded.format).c_str(),
                            decoded.picture.HasAlpha() ? "yes" : "no", decoded.frames);
            }
        } catch (const Error& e) {
            allGood = false;
            std::fflush(stdout);
            PrintProblem(input, e.what());
        }
    }
    return allGood ? kExitOk : kExitFailed;
}

} // namespace rindel::cli
