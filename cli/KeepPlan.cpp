#include "cli/KeepPlan.h"

#include "cli/UsageError.h"
#include "core/Checks.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "core/ParallelFor.h"
#include "formats/PictureColours.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace rindel::cli {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits with at most one "." among or around them: what a user means by a decimal,
// without the sign, exponent, hexadecimal and inf of the library's readers.
bool IsPlainDecimal(const std::string& text) {
    bool digit = false, point = false;
    for (const char c : text) {
        if (IsDigit(c))
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

double ParseTolerance(const std::string& text) {
    if (!IsPlainDecimal(text))
        throw UsageError(Msg::BadTolerance(text));
    double value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // Hundreds of digits: too large for any finite value, or too small to differ from 0.
        if (std::any_of(text.begin(), std::find(text.begin(), text.end(), '.'),
                        [](char c) { return c != '0'; }))
            throw UsageError(Msg::BadTolerance(text));
        return 0;
    }
    if (error != std::errc{} || stop != end || !std::isfinite(value))
        throw UsageError(Msg::BadTolerance(text));
    return value;
}

ColourMetric ParseMetric(const std::string& text) {
    if (text == "rgb")
        return ColourMetric::Rgb;
    if (text == "channel")
        return ColourMetric::Channel;
    if (text == "ciede2000")
        return ColourMetric::Ciede2000;
    throw UsageError(Msg::UnknownMetric(text));
}

} // namespace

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

NearOptions PlanNear(const KeepOptions& options) {
    NearOptions near;
    near.Tolerance = ParseTolerance(options.tolerance);
    near.Metric = ParseMetric(options.metric);
    return near;
}

KeepPlan PlanKeep(const KeepOptions& options, bool nothingAllowed) {
    KeepPlan plan;
    int rows = 0;
    if (!options.keepFile.empty()) {
        try {
            ReadKeptColours(plan.table, options.keepFile, kMaxColourFileBytes);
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
    if (!plan.anyKept && !nothingAllowed)
        throw UsageError(Msg::NothingKept());
    if (plan.anyKept)
        if (auto problem = FirstTableProblem(plan.table))
            throw UsageError(*problem);
    plan.compiled = std::make_shared<const CompiledTable>(plan.table);
    return plan;
}

unsigned ThreadsPerPicture(int jobs, std::size_t inputs) {
    const std::size_t atOnce =
        std::max<std::size_t>(1, std::min(static_cast<std::size_t>(std::max(jobs, 1)), inputs));
    return std::max<unsigned>(1, static_cast<unsigned>(CoreCount() / atOnce));
}

} // namespace rindel::cli
