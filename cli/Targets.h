#pragma once

#include "cli/Options.h"
#include "formats/Formats.h"

#include <optional>
#include <string>
#include <vector>

namespace rindel::cli {

// Where a result goes and the format it is written in (none: the format its input's
// content was read as), and with --backup where the input's copy goes. A result that
// replaces its own input, in place or under any name that leads to it, follows
// --in-place's rules.
struct Target {
    std::string Path;
    std::optional<PictureFormat> Format;
    std::string Backup;
    bool ReplacesInput = false;
};

// The format of a result written to output (a file, or "-" for standard output) when
// --format gives formatName (empty: not given). A file's extension names it; --format
// must agree with it. Refuses with a UsageError an extension or name of no format we
// write, and JPEG.
std::optional<PictureFormat> OutputFormat(const std::string& output, const std::string& formatName);

// Where each input's result goes. Refuses with a UsageError, before anything is
// written, a command line whose files would meet: two results, or a result and another
// input, or a backup and any input, result or other backup in one file, whatever names
// lead there (links, "./", a second hard link); a stream read twice; an input to be
// replaced that is no regular file by a name of its own.
// With --out-dir and --format the names take the format's extension. A backup's name
// is the one compared: of an input whose name tells no format, the extension of the
// format its first bytes show.
std::vector<Target> PlanOutputs(const PaintOptions& options);

// Whether convert's output is its input under any name. Refuses with a UsageError, as
// PlanOutputs does, an output that is the pipe read or reaches the input through /proc.
bool ConvertReplacesInput(const std::string& input, const std::string& output);

} // namespace rindel::cli
