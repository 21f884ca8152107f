#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rindel::cli {

// Shares stderr between the workers and keeps a done/total line on a terminal, new
// at most every kProgressPeriod but for the first and the last count.
class Reporter {
public:
    explicit Reporter(std::size_t total);

    // A file's failure, or a notice that does not fail it.
    void Tell(const std::string& path, const std::string& message);
    void Done();
    void Finish();
    // Text for standard output, written whole between two progress lines.
    void Print(std::string_view text);

private:
    void ClearProgress();
    void ShowProgress();

    static constexpr std::chrono::milliseconds kProgressPeriod{50};

    std::mutex m_mutex;
    std::size_t m_total;
    std::size_t m_done = 0;
    std::size_t m_shown = 0;
    std::chrono::steady_clock::time_point m_shownAt;
    const bool m_progress;
};

// Runs work(i) for every index on up to jobs threads; true when every call succeeded.
// A call that raises Error or std::bad_alloc is handed to failed with its message, one
// that returns to done (if any).
bool ForEachIndex(std::size_t count, int jobs, const std::function<void(std::size_t)>& work,
                  const std::function<void(std::size_t, const std::string&)>& failed,
                  const std::function<void(std::size_t)>& done = {});

// The same, each failure told to reporter under names[i].
bool ForEachFile(std::size_t count, int jobs, Reporter& reporter,
                 const std::function<void(std::size_t)>& work,
                 const std::vector<std::string>& names);

// The writes of files into one folder, by a few threads at a time. Beyond about 4,
// writers there only spin on the folder's lock while they make and name their files
// (-j 4 was as fast as -j 15 with a quarter of the CPU). A worker hands its write over
// and goes on to read and paint its next file; up to kPerFolder of the workers that
// handed one write what the folder has been handed, each until nothing is left. No
// worker waits for a turn, only for room while more than backlogBytes wait to be
// written.
class FolderWriters {
public:
    static constexpr std::size_t kPerFolder = 4;

    explicit FolderWriters(std::uint64_t backlogBytes) : m_backlogBytes(backlogBytes) {}

    // Runs write, which holds bytes of memory until it has run, on this thread now or
    // on another that writes into the folder of path (as spelled, made plain: "a/./b"
    // and "a/c" share one) before that one's Hand returns. write must not throw.
    void Hand(const std::string& path, std::uint64_t bytes, std::function<void()> write);

private:
    struct Write {
        std::uint64_t bytes;
        std::function<void()> run;
    };
    struct Folder {
        std::size_t writing = 0;
        std::deque<Write> handed;
    };

    const std::uint64_t m_backlogBytes;
    std::mutex m_mutex;
    std::condition_variable m_room;
    std::size_t m_waitingForRoom = 0;
    std::uint64_t m_handedBytes = 0;
    std::map<std::string, Folder> m_folders;
};

// Texts made by the workers in any order, printed through reporter in the order of
// their indexes, each as soon as every one before it has been given.
class InOrderOutput {
public:
    InOrderOutput(std::size_t count, Reporter& reporter) : m_reporter(reporter), m_texts(count) {}

    void Give(std::size_t index, std::string text);

private:
    Reporter& m_reporter;
    std::mutex m_mutex;
    std::vector<std::optional<std::string>> m_texts;
    std::size_t m_next = 0;
};

} // namespace rindel::cli
