#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stop_token>

namespace rindel {

// One item's work done ahead: whatever it wrote is not yet where anyone sees it.
// Commit puts it in place; destroyed without a Commit, it leaves nothing behind.
class PreparedStep {
public:
    virtual ~PreparedStep() = default;
    virtual void Commit() = 0;
    // What Commit may leave for later (a folder's flush), done before the run tells of
    // the item; items committed one after another are flushed together.
    virtual void Flush() {}
    // After Commit, on a worker, while Flush may be running on the committing thread:
    // lets go of what the commit no longer needs (a replaced file, whose freeing may
    // wait for the disk), so that neither the commits nor the run's end wait for it
    // on one thread. Raises nothing: the item is done.
    virtual void Release() {}
};

inline constexpr std::size_t kNoItem = std::numeric_limits<std::size_t>::max();

struct BatchCalls {
    // Item i's work up to its commit; called on the workers, several at once.
    std::function<std::unique_ptr<PreparedStep>(std::size_t i)> Prepare;
    // After item i's commit and flush, on the committing thread; a failure here ends the
    // run (the items committed together with i are then not told).
    std::function<void(std::size_t i)> Committed;
    // What item i costs while it is being prepared (its memory); none when empty.
    std::function<std::uint64_t(std::size_t i)> Weight;
    // The earlier item that must be committed before item i is prepared (the same file
    // named twice), or kNoItem; none when empty.
    std::function<std::size_t(std::size_t i)> After;
};

struct BatchPlan {
    std::size_t Workers = 0; // 0: one per core, at least 2
    std::size_t Ahead = 0;   // prepared and not yet committed at most; 0: twice the workers
    // The weight being prepared at once at most; an item heavier than all of it is
    // prepared alone.
    std::uint64_t Budget = std::numeric_limits<std::uint64_t>::max();
    // Once a stop is asked for, no further item is committed or started: the run ends
    // between two commits, when the preparations under way have ended.
    std::stop_token Stop;
};

// Runs count items: prepared on workers, in order of their numbers and a bounded number
// ahead of the commits, and committed on the calling thread strictly in order (the items
// already prepared one after another, then flushed together, then told). The first
// failure in item order (its Prepare or its Commit) ends the run: no later item is
// committed, and what was prepared of them is destroyed; that failure is raised here.
// A stop ends it the same way without a failure, also when the item it stops at has
// failed; a Prepare may then give up early and return nothing, as that item is not
// committed. Returns how many items were committed: count unless stopped.
std::size_t RunBatch(std::size_t count, const BatchCalls& calls, const BatchPlan& plan = {});

} // namespace rindel
