#include "tests/support/common/ChildWatchdog.h"

#include "tests/support/common/ProcessWatch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace zel::test_support {

ChildWatchdog::ChildWatchdog(std::string name, std::chrono::milliseconds bound)
    : m_name(std::move(name))
    , m_bound(bound)
{
    // A death test's new run goes through the test again up to the statement: the children it
    // would watch there are the parent's to wait for, and a thread would keep the statement from
    // entering namespaces of its own.
    if (!::testing::internal::InDeathTestChild()) {
        m_thread = std::thread([this] { run(); });
    }
}

ChildWatchdog::~ChildWatchdog()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    reportEnded();
}

void ChildWatchdog::watchNewChildren()
{
    const std::vector<pid_t> children = childrenOf(::getpid());
    {
        const std::lock_guard lock(m_mutex);
        m_watched = Watched::NewChildren;
        m_earlierChildren = {children.begin(), children.end()};
        m_deadline = std::chrono::steady_clock::now() + m_bound;
        wakeIfSleepingPastDeadline();
    }
}

void ChildWatchdog::watchAllChildren()
{
    {
        const std::lock_guard lock(m_mutex);
        m_watched = Watched::AllChildren;
        m_earlierChildren.clear();
        m_deadline = std::chrono::steady_clock::now() + m_bound;
        wakeIfSleepingPastDeadline();
    }
}

void ChildWatchdog::watch(pid_t child)
{
    {
        const std::lock_guard lock(m_mutex);
        m_watched = Watched::One;
        m_child = child;
        m_deadline = std::chrono::steady_clock::now() + m_bound;
        wakeIfSleepingPastDeadline();
    }
}

// Called with the mutex held. A harness watches one child after another, each with a later
// deadline: the thread sleeps on until its earlier one, instead of waking at each new child (and
// running beside each fork).
void ChildWatchdog::wakeIfSleepingPastDeadline()
{
    if (!m_wakeAt || *m_wakeAt > m_deadline) {
        m_changed.notify_all();
    }
}

void ChildWatchdog::stopWatching()
{
    std::unique_lock lock(m_mutex);
    m_watched = Watched::Nothing;
    // A child being ended counts as ended once this returns.
    m_endingDone.wait(lock, [this] { return !m_ending; });
}

bool ChildWatchdog::endedAny()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_endedSinceAsked, false);
}

void ChildWatchdog::reportEnded()
{
    std::vector<std::string> failures;
    {
        const std::lock_guard lock(m_mutex);
        failures.swap(m_unreported);
    }
    for (const std::string& failure : failures) {
        ADD_FAILURE() << failure;
    }
}

// Called with the mutex held.
std::vector<pid_t> ChildWatchdog::overdueChildren() const
{
    switch (m_watched) {
    case Watched::Nothing:
        return {};
    case Watched::One:
        if (!hasEnded(m_child)) {
            return {m_child};
        }
        return {};
    case Watched::NewChildren:
    case Watched::AllChildren:
        break;
    }
    std::vector<pid_t> overdue;
    for (const pid_t child : childrenOf(::getpid())) {
        if (!m_earlierChildren.contains(child) && !hasEnded(child)) {
            overdue.push_back(child);
        }
    }
    return overdue;
}

// The watchdog's own thread.
void ChildWatchdog::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (std::chrono::steady_clock::now() < m_deadline) {
            m_wakeAt = m_deadline;
            m_changed.wait_until(lock, m_deadline);
            m_wakeAt.reset();
            continue;
        }
        if (m_watched == Watched::Nothing) {
            m_changed.wait(lock);
            continue;
        }
        const std::vector<pid_t> overdue = overdueChildren();
        m_watched = Watched::Nothing;
        m_ending = true;
        // Writing the stacks takes a while: the harness may watch its next child meanwhile.
        lock.unlock();
        std::vector<std::string> failures;
        for (const pid_t child : overdue) {
            failures.push_back(endOverdueChild(child, m_name, m_bound));
        }
        lock.lock();
        m_ending = false;
        if (!failures.empty()) {
            m_endedSinceAsked = true;
            m_unreported.insert(m_unreported.end(), failures.begin(), failures.end());
        }
        m_endingDone.notify_all();
    }
}

void waitForAdoptedDescendants()
{
    ChildWatchdog watchdog("an adopted descendant");
    watchdog.watchAllChildren();
    int status = 0;
    while (::waitpid(-1, &status, 0) >= 0 || errno == EINTR) { }
}

namespace {

bool environmentHolds(pid_t pid, const std::string& entry)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string each;
    while (std::getline(file, each, '\0')) {
        if (each == entry) {
            return true;
        }
    }
    return false;
}

} // namespace

void waitForAdoptedDescendantsWith(const std::string& environmentEntry)
{
    // A process adopted once its parent ended is this one's child already: when one of them
    // ends, what it left running has been handed here before it can be waited for.
    for (;;) {
        std::vector<pid_t> adopted;
        for (const pid_t child : childrenOf(::getpid())) {
            if (environmentHolds(child, environmentEntry)) {
                adopted.push_back(child);
            }
        }
        if (adopted.empty()) {
            return;
        }
        for (const pid_t child : adopted) {
            (void)waitForChild(child, "an adopted descendant");
        }
    }
}

} // namespace zel::test_support
