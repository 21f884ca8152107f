#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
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
