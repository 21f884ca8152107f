#include "cli/Commands.h"

#include "cli/MemoryBudget.h"
#include "cli/PictureInput.h"
#include "cli/Streams.h"
#include "cli/Targets.h"
#include "cli/TerminalText.h"
#include "cli/UsageError.h"
#include "core/Bitmap.h"
#include "core/BmpWriter.h"
#include "core/Checks.h"
#include "core/ColourText.h"
#include "core/Error.h"
#include "core/FileNames.h"
#include "core/Messages.h"
#include "core/PictureFile.h"
#include "core/Recolour.h"
#include "core/SafeFile.h"
#include "files/ColourFile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace rindel::cli {

namespace {

// "R,G,B" as three component texts, each exactly as given (" 7" keeps its space).
std::array<std::string, 3> SplitColour(const std::string& option, const std::string& text) {
    std::array<std::string, 3> parts;
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t comma = text.find(',', start);
        if ((i < 2) == (comma == std::string::npos))
            throw UsageError(Msg::NeedsThreeComponents(option, text));
        parts[i] = text.substr(start, i < 2 ? comma - start : std::string::npos);
        start = comma + 1;
    }
    return parts;
}

// Shares stderr between the workers and keeps a done/total line on a terminal.
class Reporter {
public:
    explicit Reporter(std::size_t total) : m_total(total), m_progress(total > 1 && ::isatty(2)) {}

    // A file's failure, or a notice that does not fail it.
    void Tell(const std::string& path, const std::string& message) {
        std::lock_guard lock(m_mutex);
        ClearProgress();
        PrintProblem(path, message);
        ShowProgress();
    }
    void Done() {
        std::lock_guard lock(m_mutex);
        ++m_done;
        ShowProgress();
    }
    void Finish() {
        std::lock_guard lock(m_mutex);
        if (m_progress && m_done > 0)
            std::fputc('\n', stderr);
    }

private:
    void ClearProgress() {
        if (m_progress && m_done > 0)
            std::fputs("\r\033[K", stderr);
    }
    void ShowProgress() {
        if (m_progress && m_done > 0)
            std::fprintf(stderr, "\r%zu / %zu", m_done, m_total);
    }

    std::mutex m_mutex;
    std::size_t m_total;
    std::size_t m_done = 0;
    bool m_progress;
};

// Runs work(i) for every index on up to jobs threads; true when every call succeeded.
bool ForEachFile(std::size_t count, int jobs, Reporter& reporter,
                 const std::function<void(std::size_t)>& work,
                 const std::vector<std::string>& names) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> allGood{true};
    const auto worker = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (const Error& e) {
                allGood = false;
                reporter.Tell(names[i], e.what());
                continue;
            } catch (const std::bad_alloc&) {
                allGood = false;
                reporter.Tell(names[i], Msg::OutOfResources());
                continue;
            }
            reporter.Done();
        }
    };
    const std::size_t threads =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), count);
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break; // the threads there are share the same work
        }
    }
    worker();
    for (auto& thread : pool)
        thread.join();
    reporter.Finish();
    return allGood;
}

struct FillPlan {
    SpecifiedColorTable table;
    bool anyKept = false;
    Rgb fill;
};

FillPlan PlanFill(const FillOptions& options) {
    FillPlan plan;
    const auto fillTexts = SplitColour("--fill", options.fill);
    if (auto problem = FirstFillColorProblem(fillTexts[0], fillTexts[1], fillTexts[2]))
        throw UsageError(*problem);
    plan.fill = ReadFillColor(fillTexts[0], fillTexts[1], fillTexts[2]);

    // The file's rows come first, so the row numbers in messages are the file's lines.
    int rows = 0;
    if (!options.keepFile.empty()) {
        try {
            ReadColourFile(plan.table, options.keepFile, kMaxColourFileBytes);
        } catch (const Error& e) {
            throw UsageError(e.what());
        }
        // A file with no line leaves the one blank row: nothing kept from it.
        const bool blank = plan.table.DataRowCount() == 1 && IsBlankRow(plan.table, 1);
        rows = blank ? 0 : plan.table.DataRowCount();
    }
    for (const std::string& keep : options.keeps) {
        const auto texts = SplitColour("--keep", keep);
        plan.table.SetRowCount(++rows + 1);
        for (int c = 0; c < 3; ++c)
            plan.table.SetCell(c, rows, texts[c]);
    }
    plan.anyKept = rows > 0;
    // An empty table is more often a wrong or empty keep file than a wish to paint
    // every pixel (or, with --listed, none): that takes --all.
    if (!plan.anyKept && !options.all)
        throw UsageError(Msg::NothingKept());
    if (plan.anyKept)
        if (auto problem = FirstTableProblem(plan.table))
            throw UsageError(*problem);
    return plan;
}

void Paint(Bitmap& picture, const FillPlan& plan, bool listed) {
    if (plan.anyKept) {
        listed ? FillListed(picture, plan.table, plan.fill)
               : FillUnlisted(picture, plan.table, plan.fill);
        return;
    }
    // Nothing kept: every pixel is unlisted.
    if (!listed)
        FillAll(picture, plan.fill);
}

// "-" is standard output; a file is replaced only once the new one is complete.
void WriteResult(const Bitmap& picture, const std::string& path, PictureFormat format) {
    if (path != kStandardStream) {
        WritePicture(picture, path, format);
    } else if (format == PictureFormat::Bmp) {
        WriteStandardOutput(EncodedBmp(picture).Parts()); // straight from the rows
    } else {
        const std::vector<std::uint8_t> bytes = EncodePicture(picture, format);
        const std::span<const std::byte> parts[] = {std::as_bytes(std::span(bytes))};
        WriteStandardOutput(parts);
    }
}

// The format a result takes: the one asked for, else its input's own, never JPEG.
PictureFormat ResultFormat(const std::optional<PictureFormat>& asked, const PictureInput& input) {
    const PictureFormat format = asked.value_or(input.Format());
    if (format == PictureFormat::Jpeg)
        throw Error(Msg::CannotSaveAsJpeg());
    return format;
}

std::string FormatName(PictureFormat format) {
    switch (format) {
    case PictureFormat::Bmp:
        return "bmp";
    case PictureFormat::Png:
        return "png";
    case PictureFormat::Jpeg:
        return "jpeg";
    case PictureFormat::Gif:
        return "gif";
    case PictureFormat::Webp:
        return "webp";
    case PictureFormat::Tiff:
        return "tiff";
    case PictureFormat::Unknown:
        break;
    }
    return "-";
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

} // namespace

int RunFill(const FillOptions& options) {
    FillPlan plan;
    std::vector<Target> targets;
    try {
        targets = PlanOutputs(options);
        plan = PlanFill(options);
    } catch (const UsageError& e) {
        PrintProblem("rindel-cli", e.Message());
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        PrintProblem("rindel-cli", Msg::OutOfResources());
        return kExitUsage;
    }

    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    MemoryBudget budget(options.memoryMiB == 0                  ? MemoryBudget::Default()
                        : options.memoryMiB > UINT64_MAX / kMiB ? UINT64_MAX
                                                                : options.memoryMiB * kMiB);
    Reporter reporter(options.inputs.size());
    const bool allGood = ForEachFile(
        options.inputs.size(), options.jobs, reporter,
        [&](std::size_t i) {
            const std::string& name = options.inputs[i];
            PictureInput input(name);
            // A lossy file is not written back, so nothing of it is decoded either.
            if (options.inPlace && input.Format() == PictureFormat::Jpeg)
                throw Error(Msg::CannotOverwriteJpeg());
            const PictureFormat format = ResultFormat(targets[i].Format, input);
            const std::uint64_t need = input.DecodeBytes(format);
            // Of a size no header tells, the picture is held to what the budget gives.
            const MemoryBudget::Hold hold =
                budget.Take(input.SizeKnown() ? need : std::min(need, budget.Total()));
            DecodedPicture decoded = input.Decode(hold.Bytes(), format);
            if (decoded.frames > 1) {
                // Writing back only the first frame would lose the others.
                if (options.inPlace)
                    throw Error(Msg::CannotOverwriteFrames(decoded.frames));
                reporter.Tell(name, Msg::FirstFrameOnly(decoded.frames));
            }
            // The bytes as they were read, not the picture: a backup loses nothing.
            if (options.backup)
                ReplaceFileWithCopy(BackupName(name), *input.File());
            Paint(decoded.picture, plan, options.listed);
            WriteResult(decoded.picture, targets[i].Path, format);
        },
        options.inputs);
    return allGood ? kExitOk : kExitFailed;
}

int RunConvert(const std::string& input, const std::string& output, const std::string& formatName) {
    std::optional<PictureFormat> asked;
    try {
        asked = OutputFormat(output, formatName);
        if (output == kStandardStream && ::isatty(STDOUT_FILENO))
            throw UsageError(Msg::PictureToTerminal());
    } catch (const UsageError& e) {
        PrintProblem("rindel-cli", e.Message());
        return kExitUsage;
    }
    try {
        PictureInput picture(input);
        const PictureFormat format = ResultFormat(asked, picture);
        const DecodedPicture decoded = picture.Decode();
        if (decoded.frames > 1)
            PrintProblem(input, Msg::FirstFrameOnly(decoded.frames));
        WriteResult(decoded.picture, output, format);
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
            if (picture.Format() == PictureFormat::Bmp) {
                const BmpLayout& layout = picture.Layout();
                std::printf("%s\t%d\t%d\t%u\t%u\t%s\t%s\tbmp\t%s\t1\n", input.c_str(), layout.Width,
                            layout.Height, static_cast<unsigned>(layout.Source.FileBitsPerPixel),
                            static_cast<unsigned>(layout.Source.HeaderSize),
                            CompressionName(layout.Source.Compression).c_str(),
                            layout.Order == RowOrder::TopDown ? "top-down" : "bottom-up",
                            layout.Header.AlphaMask != 0 ? "yes" : "no");
            } else {
                // Header size, compression and row order are BMP's own: "-" for the others.
                const DecodedPicture decoded = picture.Decode();
                std::printf("%s\t%d\t%d\t%d\t-\t-\t-\t%s\t%s\t%d\n", input.c_str(),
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
