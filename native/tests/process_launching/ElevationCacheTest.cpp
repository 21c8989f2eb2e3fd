/*
 * Checks a cache with a fixed number of slots that remembers a yes or no answer for each process,
 * told apart by id and start time. The fixture's clock moves on with each reading, so no two
 * last-use times are equal and the choice of slot can be predicted. Its query counter tells a kept
 * answer from a new one, and slotOf returns slotCount for a process that is not kept.
 */
#include "zel/process_launching/ElevationCache.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zel::process_launching {
namespace {

// A cache on a clock that moves one nanosecond per reading, with a query that counts its calls.
class ElevationCacheTest : public ::testing::Test {
protected:
    bool ask(std::uint32_t pid, std::uint64_t startTime = 1000, bool answer = false)
    {
        return cache.elevation(ProcessIdentity{Pid(pid), startTime}, [this, answer] {
            ++queries;
            return answer;
        });
    }
    [[nodiscard]] std::size_t slotOf(std::uint32_t pid, std::uint64_t startTime = 1000) const
    {
        return cache.slotOf(ProcessIdentity{Pid(pid), startTime});
    }
    void fillAllSlots()
    {
        for (std::uint32_t pid = 1; pid <= ElevationCache::slotCount; ++pid) {
            (void)ask(pid);
        }
    }

    std::int64_t now = 1;
    int queries = 0;
    ElevationCache cache{[this] { return now++; }};
};

TEST_F(ElevationCacheTest, newProcessesFillTheSlotsInOrderThenStartAgainAtSlotZero)
{
    fillAllSlots();
    for (std::uint32_t pid = 1; pid <= ElevationCache::slotCount; ++pid) {
        ASSERT_EQ(slotOf(pid), pid - 1) << pid;
    }
    EXPECT_EQ(queries, 256);

    (void)ask(257);
    EXPECT_EQ(slotOf(257), 0U);
    EXPECT_EQ(slotOf(1), ElevationCache::slotCount);
    (void)ask(258);
    // Slot 0 now has the newest time, so the times first drop at slot 1, which is replaced next.
    EXPECT_EQ(slotOf(258), 1U);
    EXPECT_EQ(slotOf(2), ElevationCache::slotCount);
}

TEST_F(ElevationCacheTest, aKeptProcessAnswersWithoutQueryAndMovesTheNextReplacementPastItsSlot)
{
    EXPECT_TRUE(ask(7, 1000, true));
    // The query would now answer false, so true can only be the stored answer.
    EXPECT_TRUE(ask(7, 1000, false));
    EXPECT_EQ(queries, 1);

    cache.remove(Pid(7));
    fillAllSlots();
    (void)ask(2); // refreshes slot 1: the first drop in the last-use times is now at slot 2
    EXPECT_EQ(queries, 257);

    (void)ask(900);
    // Slot 0 is older than slot 2 and still stays: the replacement goes to the first drop in the
    // times, not to the oldest entry.
    EXPECT_EQ(slotOf(900), 2U);
    EXPECT_EQ(slotOf(1), 0U);
    EXPECT_EQ(slotOf(2), 1U);
    EXPECT_EQ(slotOf(3), ElevationCache::slotCount);
}

TEST_F(ElevationCacheTest, aReusedIdIsAskedAgainAndReplacesTheEndedProcessInPlace)
{
    EXPECT_TRUE(ask(42, 1000, true));
    (void)ask(43);
    // The same id with another start time is another process, so the old answer must not be used.
    EXPECT_FALSE(ask(42, 2000, false));
    EXPECT_EQ(queries, 3);
    EXPECT_EQ(slotOf(42, 2000), 0U);
    EXPECT_EQ(slotOf(42, 1000), ElevationCache::slotCount);
    EXPECT_FALSE(ask(42, 2000, true));
    EXPECT_EQ(queries, 3);
}

TEST_F(ElevationCacheTest, aRemovedProcessFreesItsSlotForTheNextStore)
{
    fillAllSlots();
    cache.remove(Pid(6)); // slot 5
    EXPECT_EQ(slotOf(6), ElevationCache::slotCount);

    (void)ask(6);
    EXPECT_EQ(queries, 257);
    EXPECT_EQ(slotOf(6), 5U);

    cache.remove(Pid(99999)); // not kept: nothing changes
    EXPECT_EQ(slotOf(6), 5U);
}

TEST_F(ElevationCacheTest, aFailedQueryStoresNothing)
{
    // The return type is spelled out because a lambda that only throws would otherwise return
    // void.
    EXPECT_THROW((void)cache.elevation(ProcessIdentity{Pid(3), 1}, []() -> bool { throw std::runtime_error("no"); }),
        std::runtime_error);
    EXPECT_EQ(slotOf(3, 1), ElevationCache::slotCount);
    EXPECT_TRUE(ask(3, 1, true));
    EXPECT_EQ(slotOf(3, 1), 0U);
}

} // namespace
} // namespace zel::process_launching
