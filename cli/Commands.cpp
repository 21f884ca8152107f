#include "cli/Commands.h"

#include "core/Bitmap.h"
#include "core/Checks.h"
#include "core/ColourText.h"
#include "core/Error.h"
#include "core/FileNames.h"
#include "core/Messages.h"
#include "core/Recolour.h"
#include "files/ColourFile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace rindel::cli {

namespace {

// Everything the command line says that is not a file, refused before any file is touched.
class UsageError {
public:
    explicit UsageError(std::string message) : m_message(std::move(message)) {}
    const std::string& Message() const { return m_message; }

private:
    std::string m_message;
};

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

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Shares stderr between the workers and keeps a done/total line on a terminal.
class Reporter {
public:
    explicit Reporter(std::size_t total) : m_total(total), m_progress(total > 1 && ::isatty(2)) {}

    void Failed(const std::string& path, const std::string& message) {
        std::lock_guard lock(m_mutex);
        ClearProgress();
        std::fprintf(stderr, "%s: %s\n", path.c_str(), message.c_str());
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
                reporter.Failed(names[i], e.what());
                continue;
            } catch (const std::bad_alloc&) {
                allGood = false;
                reporter.Failed(names[i], Msg::OutOfResources());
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
    if (plan.anyKept)
        if (auto problem = FirstTableProblem(plan.table))
            throw UsageError(*problem);
    return plan;
}

std::vector<std::string> OutputsFor(const FillOptions& options) {
    const int targets = !options.output.empty() + !options.outDir.empty() + options.inPlace;
    if (targets != 1)
        throw UsageError(Msg::OneTargetNeeded());
    if (!options.output.empty() && options.inputs.size() != 1)
        throw UsageError(Msg::OutputTakesOneInput());

    std::vector<std::string> outputs;
    std::set<std::string> seen;
    for (const std::string& input : options.inputs) {
        if (options.inPlace)
            outputs.push_back(input);
        else if (!options.output.empty())
            outputs.push_back(options.output);
        else
            outputs.push_back(options.outDir + "/" + FileNameOf(input));
        if (!seen.insert(outputs.back()).second)
            throw UsageError(Msg::SameOutputTwice(outputs.back()));
    }
    return outputs;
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

// The window shows a zero-length file as an empty picture; a script asked for a
// picture and gets none, so here it is that file's failure.
Bitmap ReadPicture(const std::string& path) {
    Bitmap picture;
    picture.ReadBmpFile(path);
    if (picture.IsEmpty())
        throw Error(Msg::EmptyPicture());
    return picture;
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
    std::vector<std::string> outputs;
    try {
        outputs = OutputsFor(options);
        plan = PlanFill(options);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "rindel-cli: %s\n", e.Message().c_str());
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "rindel-cli: %s\n", Msg::OutOfResources().c_str());
        return kExitUsage;
    }

    Reporter reporter(options.inputs.size());
    const bool allGood = ForEachFile(
        options.inputs.size(), options.jobs, reporter,
        [&](std::size_t i) {
            Bitmap picture = ReadPicture(options.inputs[i]);
            if (options.backup)
                picture.WriteBmpFile(BackupName(options.inputs[i]));
            Paint(picture, plan, options.listed);
            picture.WriteBmpFile(outputs[i]);
        },
        options.inputs);
    return allGood ? kExitOk : kExitFailed;
}

int RunConvert(const std::string& input, const std::string& output) {
    try {
        ReadPicture(input).WriteBmpFile(output);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s: %s\n", input.c_str(), e.what());
        return kExitFailed;
    }
    return kExitOk;
}

int RunInfo(const std::vector<std::string>& inputs) {
    bool allGood = true;
    for (const std::string& input : inputs) {
        try {
            const Bitmap picture = ReadPicture(input);
            const BmpSource& source = picture.Source();
            std::printf("%s\t%d\t%d\t%u\t%u\t%s\t%s\n", input.c_str(), picture.Width(),
                        picture.Height(), static_cast<unsigned>(source.FileBitsPerPixel),
                        static_cast<unsigned>(source.HeaderSize),
                        CompressionName(source.Compression).c_str(),
                        picture.Order() == RowOrder::TopDown ? "top-down" : "bottom-up");
        } catch (const Error& e) {
            allGood = false;
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s\n", input.c_str(), e.what());
        }
    }
    return allGood ? kExitOk : kExitFailed;
}

} // namespace rindel::cli
