#include "cli/Workers.h"

#include "cli/TerminalText.h"
#include "core/Error.h"
#include "core/Messages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace rindel::cli {

Reporter::Reporter(std::size_t total) : m_total(total), m_progress(total > 1 && ::isatty(2)) {}

void Reporter::Tell(const std::string& path, const std::string& message) {
    std::lock_guard lock(m_mutex);
    ClearProgress();
    PrintProblem(path, message);
    ShowProgress();
}

void Reporter::Done() {
    // Counted only to be shown: off a terminal the workers pass no lock per file.
    if (!m_progress)
        return;
    std::lock_guard lock(m_mutex);
    ++m_done;
    // A terminal line per file would cost more than a small file's own work: the count
    // is shown now and then, and always its first and its last.
    if (m_done == 1 || m_done == m_total ||
        std::chrono::steady_clock::now() - m_shownAt >= kProgressPeriod)
        ShowProgress();
}

void Reporter::Finish() {
    std::lock_guard lock(m_mutex);
    if (!m_progress || m_done == 0)
        return;
    if (m_shown != m_done)
        ShowProgress(); // after a failure among the last files
    std::fputc('\n', stderr);
}

void Reporter::Print(std::string_view text) {
    if (text.empty())
        return;
    std::lock_guard lock(m_mutex);
    ClearProgress();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    ShowProgress();
}

void Reporter::ClearProgress() {
    if (m_progress && m_done > 0)
        std::fputs("\r\033[K", stderr);
}

void Reporter::ShowProgress() {
    if (!m_progress || m_done == 0)
        return;
    std::fprintf(stderr, "\r%zu / %zu", m_done, m_total);
    m_shown = m_done;
    m_shownAt = std::chrono::steady_clock::now();
}

bool ForEachIndex(std::size_t count, int jobs, const std::function<void(std::size_t)>& work,
                  const std::function<void(std::size_t, const std::string&)>& failed,
                  const std::function<void(std::size_t)>& done) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> allGood{true};
    const auto worker = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (const Error& e) {
                allGood = false;
                failed(i, e.what());
                continue;
            } catch (const std::bad_alloc&) {
                allGood = false;
                failed(i, Msg::OutOfResources());
                continue;
            }
            if (done)
                done(i);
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
    return allGood;
}

bool ForEachFile(std::size_t count, int jobs, Reporter& reporter,
                 const std::function<void(std::size_t)>& work,
                 const std::vector<std::string>& names) {
    const bool allGood = ForEachIndex(
        count, jobs, work,
        [&](std::size_t i, const std::string& message) { reporter.Tell(names[i], message); },
        [&](std::size_t) { reporter.Done(); });
    reporter.Finish();
    return allGood;
}

void FolderWriters::Hand(const std::string& path, std::uint64_t bytes,
                         std::function<void()> write) {
    const std::filesystem::path parent =
        std::filesystem::path(path).lexically_normal().parent_path();
    const std::string name = parent.empty() ? std::string(".") : parent.string();
    std::unique_lock lock(m_mutex);
    // What is handed is always being written (below), so the room comes.
    if (m_handedBytes > 0 && m_handedBytes + bytes > m_backlogBytes) {
        ++m_waitingForRoom;
        m_room.wait(lock,
                    [&] { return m_handedBytes == 0 || m_handedBytes + bytes <= m_backlogBytes; });
        --m_waitingForRoom;
    }
    Folder& folder = m_folders[name];
    folder.handed.push_back({bytes, std::move(write)});
    m_handedBytes += bytes;
    if (folder.writing == kPerFolder)
        return; // those writing there take it before they leave
    ++folder.writing;
    // A few at a time, so that the writers do not queue on the lock behind the workers
    // that hand them more.
    constexpr std::size_t kTaken = 16;
    std::vector<Write> taken;
    while (!folder.handed.empty()) {
        const std::size_t count = std::min(kTaken, folder.handed.size());
        taken.assign(
            std::make_move_iterator(folder.handed.begin()),
            std::make_move_iterator(folder.handed.begin() + static_cast<std::ptrdiff_t>(count)));
        folder.handed.erase(folder.handed.begin(),
                            folder.handed.begin() + static_cast<std::ptrdiff_t>(count));
        lock.unlock();
        std::uint64_t written = 0;
        for (Write& next : taken) {
            next.run();
            next.run = nullptr; // its memory given back before it counts as written
            written += next.bytes;
        }
        taken.clear();
        lock.lock();
        m_handedBytes -= written;
        if (m_waitingForRoom > 0)
            m_room.notify_all();
    }
    if (--folder.writing == 0)
        m_folders.erase(name);
}

void InOrderOutput::Give(std::size_t index, std::string text) {
    std::lock_guard lock(m_mutex);
    m_texts[index] = std::move(text);
    // What is ready goes out in one write, not one per file.
    std::string ready;
    for (; m_next < m_texts.size() && m_texts[m_next]; ++m_next) {
        ready += *m_texts[m_next];
        m_texts[m_next]->clear();
        m_texts[m_next]->shrink_to_fit();
    }
    m_reporter.Print(ready);
}

} // namespace rindel::cli
