#include "runners/BatchFill.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/PaintRecipe.h"
#include "core/ParallelFor.h"
#include "core/WouldChange.h"
#include "files/ReadOnlyFile.h"
#include "files/SafeFile.h"
#include "formats/Backup.h"
#include "formats/BmpLayout.h"
#include "formats/FileNames.h"
#include "formats/PictureFile.h"
#include "runners/BatchCheck.h"
#include "runners/BatchRun.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>

namespace rindel {

namespace {

// Files whose reading takes more memory than this together are not prepared at once;
// one that takes more is prepared alone.
constexpr std::uint64_t kBudgetBytes = std::uint64_t{256} << 20;
// Flushes to disk are what the files wait for, not the processors, so more files
// than cores are under way on a small machine.
constexpr std::size_t kMaxWorkers = 16;

// What a failure says, as the window's error box would show it.
std::string MessageOf(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
        return Msg::OutOfResources();
    return e.what();
}

// A file's backup and result, prepared; or, with neither, the file left as it was, and
// its backup too, as its fill changes nothing: still refused when it is no longer the
// file read, as its overwrite would have been.
class FileStep : public PreparedStep {
public:
    std::optional<FileReplacement> Backup;
    std::optional<FileReplacement> Result;
    std::string Path;
    FileIdentity Read;

    std::string* Failure = nullptr; // where a failed commit's or flush's message goes

    void Commit() override {
        try {
            CommitBoth();
        } catch (const std::exception& e) {
            *Failure = MessageOf(e);
            throw;
        }
    }
    void Flush() override {
        if (!Result)
            return;
        try {
            Result->FlushFolder();
        } catch (const std::exception& e) {
            *Failure = MessageOf(e);
            throw;
        }
    }
    void Release() override {
        if (Backup)
            Backup->CloseReplaced();
        if (Result)
            Result->CloseReplaced();
    }

private:
    void CommitBoth() {
        if (!Result) {
            RefuseIfChanged(Path, Read);
            return;
        }
        // The backup's name is on disk before the result's rename can be; neither is
        // written when the file is no longer the one read.
        if (Backup) {
            Result->RefuseIfReplaced();
            Backup->Commit();
        }
        Result->Commit(FileReplacement::FolderSync::Later);
    }
};

// Nothing, once a stop is asked for: the file will not be committed, so the work and
// the temporary files that the backup and the result take are spared.
std::unique_ptr<FileStep> PrepareFile(const std::string& path, const CompiledTable& table, Rgb fill,
                                      const NearOptions& near, bool backup,
                                      const std::stop_token& stop, const PictureReader& reader,
                                      std::int32_t& missingRows, FileOutcome& outcome) {
    PictureRead read = reader ? reader(path) : ReadPicture(path);
    if (stop.stop_requested())
        return nullptr;
    missingRows = read.MissingRows;
    // An icon or metafile reads as no picture: writing that would empty the file.
    if (read.Format == PictureFormat::Unknown)
        throw Error(Msg::CannotOverwriteIconOrMetafile());
    if (auto refused = BatchOverwriteRefusal(read.Format, read.Frames))
        throw Error(*refused);
    auto step = std::make_unique<FileStep>();
    step->Path = path;
    step->Read = read.Identity;
    const PaintRecipe recipe{PaintMode::Unlisted, fill, near};
    const auto paint = [&](Bitmap& picture) { Paint(picture, table, recipe); };
    if (read.MissingRows == 0 && !WouldChange(read.Picture, paint)) {
        outcome = FileOutcome::Unchanged;
        return step;
    }
    if (backup)
        step->Backup = PrepareBackup(path, read.Identity, read.Picture);
    paint(read.Picture);
    if (stop.stop_requested())
        return nullptr;
    step->Result = PreparePicture(read.Picture, path, read.Format, FileRole::Over(read.Identity));
    return step;
}

// The memory reading the file takes, as its headers say: a BMP's rows and pixel array,
// a PNG's rows and file. Other formats are read whole into a picture their small file
// may not tell, so each is prepared alone; a file that cannot be read costs nothing
// here (its preparation says why).
std::uint64_t ReadingCost(const std::string& path) {
    try {
        const ReadOnlyFile file(path);
        std::array<std::uint8_t, 24> head{};
        const std::size_t got = file.ReadAt(0, head);
        const PictureFormat format = ContentFormat(std::span(head).first(got), path);
        if (format == PictureFormat::Bmp)
            return file.Size() == 0 ? 0 : LoadBmpFileBytes(ReadBmpLayout(file));
        if (format == PictureFormat::Png && got == head.size()) {
            const auto be32 = [&](std::size_t at) {
                return std::uint64_t{head[at]} << 24 | std::uint64_t{head[at + 1]} << 16 |
                       std::uint64_t{head[at + 2]} << 8 | head[at + 3];
            };
            return be32(16) * be32(20) * 4 + file.Size(); // IHDR width and height
        }
        return kBudgetBytes;
    } catch (...) {
        return 0;
    }
}

// The same file named twice is done twice, the second time over the first's result,
// as one file at a time did it.
std::vector<std::size_t> EarlierSameFile(const std::vector<std::string>& files) {
    std::vector<std::size_t> earlier(files.size(), kNoItem);
    std::map<std::filesystem::path, std::size_t> seen;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::error_code error;
        std::filesystem::path key = std::filesystem::weakly_canonical(files[i], error);
        if (error)
            key = files[i];
        const auto [at, added] = seen.try_emplace(key, i);
        if (!added) {
            earlier[i] = at->second;
            at->second = i;
        }
    }
    return earlier;
}

} // namespace

std::size_t FillFilesInPlace(const std::vector<std::string>& files, const CompiledTable& table,
                             Rgb fill, const NearOptions& near, bool backup,
                             const std::function<void(std::size_t done, std::int32_t missingRows,
                                                      FileOutcome outcome)>& finished,
                             std::stop_token stop, const PictureReader& read,
                             const FailedFile& failed) {
    const std::vector<std::size_t> earlier = EarlierSameFile(files);
    // Each written by its item's worker and read once the item is committed, or once
    // the run has ended.
    std::vector<std::int32_t> missingRows(files.size(), 0);
    std::vector<std::string> failures(files.size());
    std::vector<FileOutcome> outcomes(files.size(), FileOutcome::Written);
    BatchCalls calls;
    calls.Prepare = [&](std::size_t i) -> std::unique_ptr<PreparedStep> {
        try {
            std::unique_ptr<FileStep> step = PrepareFile(files[i], table, fill, near, backup, stop,
                                                         read, missingRows[i], outcomes[i]);
            if (step)
                step->Failure = &failures[i];
            return step;
        } catch (const std::exception& e) {
            failures[i] = MessageOf(e);
            throw;
        }
    };
    calls.Committed = [&](std::size_t i) {
        if (finished)
            finished(i + 1, missingRows[i], outcomes[i]);
    };
    calls.Weight = [&](std::size_t i) { return ReadingCost(files[i]); };
    calls.After = [&](std::size_t i) { return earlier[i]; };
    BatchPlan plan;
    plan.Workers = std::min(kMaxWorkers, std::max<std::size_t>(4, 2 * CoreCount()));
    plan.Budget = kBudgetBytes;
    plan.Stop = std::move(stop);
    try {
        return RunBatch(files.size(), calls, plan);
    } catch (...) {
        // The run raises the first failure in the files' order: every file before it was
        // done, and a file after it may have failed on its own meanwhile.
        const auto at = std::find_if(failures.begin(), failures.end(),
                                     [](const std::string& failure) { return !failure.empty(); });
        if (at == failures.end())
            throw;
        const auto file = static_cast<std::size_t>(at - failures.begin());
        if (failed)
            failed(file, *at);
        const std::string name = std::filesystem::path(files[file]).filename().string();
        throw Error(Msg::BatchFailedAt({name, *at}, file, files.size() - file - 1));
    }
}

} // namespace rindel
