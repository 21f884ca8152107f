#pragma once

#include "cli/KeepPlan.h"
#include "cli/Options.h"
#include "core/NearColours.h"
#include "formats/Formats.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rindel::cli {

// fill, remap and check over files as the commands run them (the same reading,
// streaming, safe replacement, backups and refusals), for a caller that reports each
// file itself instead of printing: the Python module. The kept colours come compiled
// already, with what counts as near them (Tolerance and Metric), in place of the
// options' keeps, keep file, tolerance and metric. What the command line would refuse
// before any file is touched is refused with a UsageError.

enum class FileStatus {
    Written,
    Unchanged, // replaced in place, its change left it as it was: nothing was written
    Failed,
};

struct FileOutcome {
    FileStatus status = FileStatus::Written;
    std::string message;              // the failure's
    std::vector<std::string> notices; // what was told of the file that did not fail it
    std::string output;               // where the result went; empty when failed
    // The pixels the paint changed; counted when the picture was painted whole, not
    // when it was streamed in bands.
    std::optional<std::uint64_t> pixelsChanged;
};

struct CheckOutcome {
    bool failed = false;
    std::string message;
    std::vector<std::string> notices;
    StrayReport report;
};

// One outcome per input, in the inputs' order.
std::vector<FileOutcome> FillEach(const FillOptions& options, const KeepPlan& kept,
                                  const NearOptions& near);
std::vector<FileOutcome> RemapEach(const PaintOptions& options, const KeepPlan& kept,
                                   const NearOptions& near);
std::vector<CheckOutcome> CheckEach(const CheckOptions& options, const KeepPlan& kept,
                                    const NearOptions& near);

// A picture's file bytes, read by their content, changed as a file of fill or remap
// would be (options' fill, snapping, listed and indexed) and written in format (none:
// the input's own), for pictures that are no local files: object stores.
std::vector<std::uint8_t> FillBytes(std::span<const std::uint8_t> bytes, const FillOptions& options,
                                    const KeepPlan& kept, const NearOptions& near,
                                    std::optional<PictureFormat> format);
std::vector<std::uint8_t> RemapBytes(std::span<const std::uint8_t> bytes,
                                     const PaintOptions& options, const KeepPlan& kept,
                                     const NearOptions& near, std::optional<PictureFormat> format);

} // namespace rindel::cli
