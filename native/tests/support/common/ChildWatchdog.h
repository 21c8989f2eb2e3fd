#pragma once

// Bounds the waits on children that the tests cannot bound themselves: GoogleTest's death tests,
// which wait for their child inside GoogleTest, and a tracer's wait for its tracee's next stop. A
// thread of its own ends a watched child that outlives the bound (endOverdueChild: its stacks, then
// a kill), which ends the wait; the owner's thread fails the test for it. In the new run of a
// death test in the thread-safe style, which goes through the test again up to the statement, it
// starts no thread and ends nothing: the parent's watchdog bounds that run.

#include "tests/support/common/ChildWaits.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace zel::test_support {

class ChildWatchdog {
public:
    // name: what the watched children are, for the failure ("the death test of ...").
    explicit ChildWatchdog(std::string name, std::chrono::milliseconds bound = childWaitLimit);
    // Fails the calling test once for every child it ended, when that has not been done yet.
    ~ChildWatchdog();
    ChildWatchdog(const ChildWatchdog&) = delete;
    ChildWatchdog& operator=(const ChildWatchdog&) = delete;

    // From now on, with the bound counted from now, every child that this process starts (a
    // death test's), or every child at all.
    void watchNewChildren();
    void watchAllChildren();
    // From now on, this one child, with the bound counted from now, in place of any watched before:
    // for a harness that runs one child after another.
    void watch(pid_t child);
    // Nothing, until watched again.
    void stopWatching();

    // Whether it has ended a child since it was made, or since the last call of this.
    [[nodiscard]] bool endedAny();
    // Fails the calling test once for every child ended since the last call.
    void reportEnded();

private:
    void run();
    void wakeIfSleepingPastDeadline();
    [[nodiscard]] std::vector<pid_t> overdueChildren() const;

    const std::string m_name;
    const std::chrono::milliseconds m_bound;
    // Guards everything below; the thread waits on m_changed, stopWatching on m_endingDone.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::condition_variable m_endingDone;
    bool m_stopping = false;
    // The thread is ending children, with the mutex released.
    bool m_ending = false;
    enum class Watched { Nothing, One, NewChildren, AllChildren } m_watched = Watched::Nothing;
    pid_t m_child = -1;
    std::set<pid_t> m_earlierChildren;
    std::chrono::steady_clock::time_point m_deadline{};
    // When the thread will wake, while it sleeps until a deadline.
    std::optional<std::chrono::steady_clock::time_point> m_wakeAt;
    bool m_endedSinceAsked = false;
    std::vector<std::string> m_unreported;
    std::thread m_thread;
};

// Waits for the end of every process this one has adopted and reaps them, within the watchdog's
// bound: a process that made itself a subreaper (PR_SET_CHILD_SUBREAPER) adopts a detached grandchild
// whose parent has ended, so that a test can wait for what a program left running.
void waitForAdoptedDescendants();
// The same for the adopted processes whose environment holds the entry ("NAME=value") only, and
// those they leave behind: for one of several threads that each give their children a value of
// their own. Waits for no other child; one that ended before it was seen is reaped later by
// waitForAdoptedDescendants.
void waitForAdoptedDescendantsWith(const std::string& environmentEntry);

} // namespace zel::test_support
