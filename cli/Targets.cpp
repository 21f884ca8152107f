#include "cli/Targets.h"

#include "cli/Streams.h"
#include "cli/UsageError.h"
#include "core/Messages.h"
#include "core/ParallelFor.h"
#include "formats/FileNames.h"
#include "formats/FormatTable.h"

#include <algorithm>
#include <array>
#include <climits>
#include <compare>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <linux/magic.h>
#include <map>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace rindel::cli {

namespace {

// A file, or for one not made yet the folder it would be made in and its name there.
struct PathKey {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::string Name;
    friend auto operator<=>(const PathKey&, const PathKey&) = default;
};

PathKey KeyOf(const struct stat& info, std::string name = {}) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            std::move(name)};
}

// "-" is the file standard input reads; mode, when given, gets its type and mode.
std::optional<PathKey> ExistingKey(const std::string& path, mode_t* mode = nullptr) {
    struct stat info {};
    const int result =
        path == kStandardStream ? ::fstat(STDIN_FILENO, &info) : ::stat(path.c_str(), &info);
    if (result != 0)
        return std::nullopt;
    if (mode)
        *mode = info.st_mode;
    return KeyOf(info);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A dangling link is written through to the file it names, so that file is the target.
std::string FollowDanglingLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length <= 0)
            break;
        std::string next(target, static_cast<std::size_t>(length));
        path = next.front() == '/' ? next : FolderOf(path) + "/" + next;
    }
    return path;
}

// Whether a link on the way from path to its file lies in /proc: /dev/stdin and
// /dev/fd/3 name whatever a descriptor holds, not a file of their own, and a file
// replaced through them would be written beside the one behind them.
bool ReachedThroughProc(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct statfs folder {};
        if (::statfs(FolderOf(path).c_str(), &folder) == 0 && folder.f_type == PROC_SUPER_MAGIC)
            return true;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length <= 0)
            return false;
        std::string next(target, static_cast<std::size_t>(length));
        path = next.front() == '/' ? next : FolderOf(path) + "/" + next;
    }
    return false; // a loop of links: it fails when it is opened
}

// Whether the file at path may be replaced: a regular file by a name of its own (one
// that is not there fails when it is opened).
bool Replaceable(const std::string& path) {
    struct stat info {};
    return path != kStandardStream && (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) &&
           !ReachedThroughProc(path);
}

// Whether a result may go to path, the input itself, found as of mode: not over a pipe
// it reads, nor through a name in /proc. A folder or device fails when it is opened.
bool MayWriteOverInput(mode_t mode, const std::string& path) {
    return !S_ISFIFO(mode) && !ReachedThroughProc(path);
}

// The folder last looked up, so that the many outputs of one --out-dir look at it once.
struct FolderSeen {
    std::string path;
    std::optional<struct stat> info;
};

// Where a write to path lands.
PathKey TargetKey(const std::string& path, FolderSeen* seen = nullptr) {
    std::string target = path;
    struct stat entry {};
    // One look at the entry itself tells most targets apart: a file that is no link,
    // or no entry at all, where stat and readlink would both have failed.
    if (path == kStandardStream || ::lstat(path.c_str(), &entry) == 0) {
        if (path != kStandardStream && !S_ISLNK(entry.st_mode))
            return KeyOf(entry);
        if (auto key = ExistingKey(path))
            return *key;
        target = FollowDanglingLinks(path);
    }
    std::string folderPath = FolderOf(target);
    std::optional<struct stat> folder;
    if (seen && seen->path == folderPath) {
        folder = seen->info;
    } else {
        if (struct stat info{}; ::stat(folderPath.c_str(), &info) == 0)
            folder = info;
        if (seen)
            *seen = {std::move(folderPath), folder};
    }
    if (folder)
        return KeyOf(*folder, FileNameOf(target));
    return {0, 0, target}; // no folder to write in: the name is all there is
}

// lookUp(i, seen) for every i below count, on up to threads threads, each once; seen
// is kept from one lookup to the next on a thread. An index whose lookup failed there
// (out of memory) has none: the walk in order then looks it up itself, so that nothing
// is raised before the refusal of an earlier file.
template <typename T>
std::vector<std::optional<T>> LookUpAll(std::size_t count, int threads,
                                        const std::function<T(std::size_t, FolderSeen&)>& lookUp) {
    constexpr std::size_t kChunk = 256;
    std::vector<std::optional<T>> found(count);
    try {
        ParallelFor((count + kChunk - 1) / kChunk, static_cast<std::size_t>(std::max(threads, 1)),
                    [&](std::size_t chunk) {
                        FolderSeen seen;
                        for (std::size_t i = chunk * kChunk;
                             i < std::min(count, chunk * kChunk + kChunk); ++i) {
                            try {
                                found[i] = lookUp(i, seen);
                            } catch (...) {
                            }
                        }
                    });
    } catch (...) {
        // What was found stays; the rest is looked up in order.
    }
    return found;
}

// The format --format names, in any case ("png", "TIF").
PictureFormat FormatNamed(const std::string& name) {
    const PictureFormat format = FormatByName(name);
    if (std::optional<std::string> refusal = SaveRefusal(format))
        throw UsageError(std::move(*refusal));
    if (format == PictureFormat::Unknown)
        throw UsageError(
            Msg::UnknownFormatName(name, CliNamesOf(ListedFormats(Listed::Written), " ")));
    return format;
}

// The file name with its extension, if any, replaced by the lower-case format name.
std::string WithExtension(const std::string& fileName, const std::string& formatName) {
    std::string name = fileName.substr(0, fileName.rfind('.'));
    name += '.';
    for (const char c : formatName)
        name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return name;
}

// The format a file's first bytes show, as it is read when its name tells none; BMP
// for bytes of no other format's and for a file that cannot be read here.
PictureFormat ContentFormatOf(const std::string& path) {
    std::array<std::uint8_t, 32> head{};
    ssize_t got = 0;
    // Opening a device can act on it: only what is a regular file is opened.
    struct stat entry {};
    if (::stat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode))
        return PictureFormat::Bmp;
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        fd >= 0) {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
            got = ::pread(fd, head.data(), head.size(), 0);
        ::close(fd);
    }
    const PictureFormat format =
        got > 0 ? SniffFormat(std::span(head).first(static_cast<std::size_t>(got)))
                : PictureFormat::Unknown;
    return format == PictureFormat::Unknown ? PictureFormat::Bmp : format;
}

// The backup name of an input, as it will be written.
std::string BackupOf(const std::string& path) {
    if (FormatForExtension(path) != PictureFormat::Unknown)
        return BackupName(path);
    return BackupName(path, ContentFormatOf(path));
}

} // namespace

std::optional<PictureFormat> OutputFormat(const std::string& output,
                                          const std::string& formatName) {
    const std::optional<PictureFormat> named =
        formatName.empty() ? std::nullopt : std::optional(FormatNamed(formatName));
    if (output == kStandardStream)
        return named;
    const PictureFormat format = FormatForExtension(output);
    if (named && format != *named)
        throw UsageError(Msg::FormatDisagrees(formatName, output));
    if (std::optional<std::string> refusal = SaveRefusal(format))
        throw UsageError(std::move(*refusal));
    if (format == PictureFormat::Unknown)
        throw UsageError(Msg::UnknownOutputFormat(
            output, ExtensionsOf(ListedFormats(Listed::Written), ".", " ")));
    return format;
}

std::vector<Target> PlanOutputs(const PaintOptions& options) {
    if (!options.output.empty() + !options.outDir.empty() + options.inPlace != 1)
        throw UsageError(Msg::OneTargetNeeded());
    if (!options.output.empty() && options.inputs.size() != 1)
        throw UsageError(Msg::OutputTakesOneInput());
    if (options.output == kStandardStream && ::isatty(STDOUT_FILENO))
        throw UsageError(Msg::PictureToTerminal());

    const std::vector<std::string>& inputs = options.inputs;
    std::map<PathKey, std::vector<std::size_t>> inputsAt;
    bool standardInput = false;
    // Each file is looked up once, on several threads; what is found is compared in
    // order, so the refusal is that of the first file a walk in order refuses.
    struct Found {
        std::optional<PathKey> key;
        mode_t mode = 0;
        bool replaceable = true;
    };
    const bool replacing = options.inPlace || options.backup;
    const auto lookUpInput = [&](std::size_t i, FolderSeen&) {
        Found found;
        found.key = ExistingKey(inputs[i], &found.mode);
        found.replaceable = !replacing || Replaceable(inputs[i]);
        return found;
    };
    auto inputsFound = LookUpAll<Found>(inputs.size(), options.jobs, lookUpInput);
    std::vector<std::optional<PathKey>> inputKeys(inputs.size());
    std::vector<mode_t> inputModes(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        FolderSeen none;
        const Found found = inputsFound[i] ? std::move(*inputsFound[i]) : lookUpInput(i, none);
        if (!found.replaceable)
            throw UsageError(Msg::StreamNotReplaced(inputs[i]));
        if (inputs[i] == kStandardStream && std::exchange(standardInput, true))
            throw UsageError(Msg::SameStreamTwice(inputs[i]));
        const bool isPipe = S_ISFIFO(found.mode);
        inputModes[i] = found.mode;
        const auto& key = inputKeys[i] = found.key;
        if (!key)
            continue; // it fails when it is opened
        // A file is read from its start under each name; a pipe only once.
        auto& same = inputsAt[*key];
        if (!same.empty() && isPipe)
            throw UsageError(Msg::SameStreamTwice(inputs[i]));
        same.push_back(i);
    }

    // An in-place result keeps its file's format, and so does one in --out-dir unless
    // --format changes it (and with it the name).
    const std::optional<PictureFormat> format =
        !options.output.empty()  ? OutputFormat(options.output, options.format)
        : options.format.empty() ? std::nullopt
                                 : std::optional(FormatNamed(options.format));
    std::vector<Target> targets;
    std::vector<std::string> outputs;
    std::map<PathKey, std::size_t> outputAt;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (options.inPlace)
            outputs.push_back(inputs[i]);
        else if (!options.output.empty())
            outputs.push_back(options.output);
        else if (format)
            outputs.push_back(options.outDir + "/" +
                              WithExtension(FileNameOf(inputs[i]), options.format));
        else
            outputs.push_back(options.outDir + "/" + FileNameOf(inputs[i]));
        targets.push_back({outputs.back(), format, {}, options.inPlace});
    }
    const auto lookUpOutput = [&](std::size_t i, FolderSeen& seen) {
        if (outputs[i] == kStandardStream)
            return PathKey{};
        // In place the result is written where the input was found.
        return options.inPlace && inputKeys[i] ? *inputKeys[i] : TargetKey(outputs[i], &seen);
    };
    auto outputKeys = LookUpAll<PathKey>(outputs.size(), options.jobs, lookUpOutput);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i] == kStandardStream)
            continue;
        FolderSeen none;
        if (!outputAt.emplace(outputKeys[i] ? std::move(*outputKeys[i]) : lookUpOutput(i, none), i)
                 .second)
            throw UsageError(Msg::SameOutputTwice(outputs[i]));
    }
    for (const auto& [key, output] : outputAt)
        if (const auto same = inputsAt.find(key); same != inputsAt.end())
            for (const std::size_t input : same->second) {
                if (input != output)
                    throw UsageError(Msg::OutputIsAnotherInput(outputs[output], inputs[input]));
                // Written over its own input, under whatever name: the file's other
                // frames would be lost as in place.
                targets[output].ReplacesInput = true;
            }
    if (!options.inPlace)
        for (std::size_t i = 0; i < outputs.size(); ++i)
            if (targets[i].ReplacesInput && !MayWriteOverInput(inputModes[i], outputs[i]))
                throw UsageError(Msg::StreamNotReplaced(outputs[i]));

    if (options.backup) {
        std::map<PathKey, std::string> backupAt;
        struct Backup {
            std::string name;
            PathKey key;
        };
        const auto lookUpBackup = [&](std::size_t i, FolderSeen& seen) {
            Backup found{BackupOf(inputs[i]), {}};
            found.key = TargetKey(found.name, &seen);
            return found;
        };
        auto backups = LookUpAll<Backup>(inputs.size(), options.jobs, lookUpBackup);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            FolderSeen none;
            auto [backup, key] = backups[i] ? std::move(*backups[i]) : lookUpBackup(i, none);
            if (const auto same = inputsAt.find(key); same != inputsAt.end())
                throw UsageError(Msg::BackupOverwrites(backup, inputs[same->second.front()]));
            if (const auto same = outputAt.find(key); same != outputAt.end())
                throw UsageError(Msg::BackupOverwrites(backup, outputs[same->second]));
            if (const auto [same, added] = backupAt.emplace(key, backup); !added)
                throw UsageError(Msg::BackupOverwrites(backup, same->second));
            targets[i].Backup = std::move(backup);
        }
    }
    return targets;
}

bool ConvertReplacesInput(const std::string& input, const std::string& output) {
    if (output == kStandardStream)
        return false;
    mode_t mode = 0;
    const std::optional<PathKey> read = ExistingKey(input, &mode);
    if (!read || TargetKey(output) != *read)
        return false;
    if (!MayWriteOverInput(mode, output))
        throw UsageError(Msg::StreamNotReplaced(output));
    return true;
}

} // namespace rindel::cli
