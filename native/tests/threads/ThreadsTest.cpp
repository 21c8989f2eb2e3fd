/*
 * Names threads through setThreadName and reads the result back from /proc, so the tests see what
 * the kernel kept and not what was passed in. Naming a thread from outside uses a ParkedThread,
 * which stays alive until its destructor releases it. A name that is too long is cut at a
 * character boundary, and calls without a usable thread or name change nothing.
 */
#include "zel/threads/Threads.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zel::threads {
namespace {

std::string nameOf(std::uint32_t threadId)
{
    std::ifstream comm("/proc/self/task/" + std::to_string(threadId) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// A thread that waits until the test lets it go, so that its name can be read while it runs.
class ParkedThread {
public:
    ParkedThread()
        : m_thread([this] {
            std::unique_lock lock(m_mutex);
            m_id = currentThreadId();
            m_changed.notify_all();
            // Waiting releases the mutex, which lets the constructor see m_id and the destructor
            // set m_released.
            m_changed.wait(lock, [this] { return m_released; });
        })
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_id != 0; });
    }
    ~ParkedThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ParkedThread(const ParkedThread&) = delete;
    ParkedThread& operator=(const ParkedThread&) = delete;

    // Needs no lock: the constructor returns only after m_id is set, and it does not change again.
    [[nodiscard]] std::uint32_t id() const { return m_id; }
    std::thread& thread() { return m_thread; }

private:
    std::mutex m_mutex; // guards m_id and m_released
    std::condition_variable m_changed;
    std::uint32_t m_id = 0;
    bool m_released = false;
    // Declared last so that the mutex, the condition variable and both values exist before the
    // thread starts to use them.
    std::thread m_thread;
};

TEST(SetThreadName, theCallingThreadsNameIsVisibleToTheSystem)
{
    std::string seen;
    std::thread([&] {
        setThreadName(currentThreadId(), "Request Queue");
        seen = nameOf(currentThreadId());
    }).join();
    EXPECT_EQ(seen, "Request Queue");
}

TEST(SetThreadName, namesAnotherThreadOfTheProcessByItsId)
{
    ParkedThread worker;
    setThreadName(worker.id(), "Scheduler");
    EXPECT_EQ(nameOf(worker.id()), "Scheduler");
}

TEST(SetThreadName, namesAStdThreadFromOutside)
{
    ParkedThread worker;
    setThreadName(worker.thread(), "Listener");
    EXPECT_EQ(nameOf(worker.id()), "Listener");
}

TEST(SetThreadName, longNamesAreCutToWhatTheSystemKeeps)
{
    ParkedThread worker;
    setThreadName(worker.id(), "Http Client Manager Listener Processor");
    EXPECT_EQ(nameOf(worker.id()), "Http Client Man");

    // "ü" takes two bytes; a cut inside it drops the whole character.
    setThreadName(worker.thread(), "Aufgabenprüfüngen");
    // This is 15 bytes with the second ü, so it just fits. In the next name the ü would take bytes
    // 15 and 16 and is dropped, leaving 14.
    EXPECT_EQ(nameOf(worker.id()), "Aufgabenprüfü");
    setThreadName(worker.id(), "Aufgabenprüfeüber");
    EXPECT_EQ(nameOf(worker.id()), "Aufgabenprüfe");
}

TEST(SetThreadName, neverFails)
{
    ParkedThread worker;
    setThreadName(worker.id(), "Before");
    setThreadName(worker.id(), nullptr);
    setThreadName(0, "Nobody");
    setThreadName(0xFFFFFFFFU, "Nobody");
    std::thread notRunning;
    setThreadName(notRunning, "Nobody");
    EXPECT_EQ(nameOf(worker.id()), "Before");
}

} // namespace
} // namespace zel::threads
