#include "cli/MemoryBudget.h"

#include "core/Error.h"
#include "core/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace rindel::cli {
namespace {

TEST(MemoryBudget, ATakerWaitsForRoomAndMoreThanAllFailsAtOnce) {
    MemoryBudget budget(100);
    std::atomic<bool> secondHolds{false};
    std::thread second;
    {
        const MemoryBudget::Hold first = budget.Take(60);
        second = std::thread([&] {
            const MemoryBudget::Hold hold = budget.Take(60);
            secondHolds = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(secondHolds) << "120 of 100 held at once";
        // What is left is still there for a taker that fits.
        const MemoryBudget::Hold small = budget.Take(40);
    }
    second.join();
    EXPECT_TRUE(secondHolds);
    try {
        (void)budget.Take(101);
        ADD_FAILURE() << "more than the budget was granted";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), Msg::OutOfResources());
    }
    const MemoryBudget::Hold all = budget.Take(100);
}

} // namespace
} // namespace rindel::cli
