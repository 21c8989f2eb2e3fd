#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zel::fundamentals {

// Starts every task at once, as std::async with the async policy does: a task never waits behind
// another one, however long that one blocks. Unlike std::async here, a thread that finished its
// task waits a while for the next one, so that a stream of short tasks (one per HTTP reply) does
// not pay for a new thread, its stack and its teardown each time.
class AsyncTaskPool {
public:
    static constexpr std::chrono::milliseconds defaultIdleLifetime{10'000};

    explicit AsyncTaskPool(std::chrono::milliseconds idleLifetime = defaultIdleLifetime);
    AsyncTaskPool(const AsyncTaskPool&) = delete;
    AsyncTaskPool& operator=(const AsyncTaskPool&) = delete;
    // Waits for the tasks that were started, then for every thread to end.
    ~AsyncTaskPool();

    // The future holds the task's exception, if it throws. Unlike a future of std::async, its
    // destruction does not wait for the task.
    std::future<void> start(std::function<void()> task);

    // Threads alive, busy or idle.
    [[nodiscard]] std::size_t threadCount() const;
    // Threads waiting for a task.
    [[nodiscard]] std::size_t idleThreadCount() const;

private:
    void serve();
    void joinRetired();

    const std::chrono::milliseconds m_idleLifetime;
    mutable std::mutex m_mutex; // guards every member below
    std::condition_variable m_taskAdded;
    std::deque<std::packaged_task<void()>> m_tasks;
    std::map<std::thread::id, std::thread> m_threads;
    std::vector<std::thread> m_retired;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

} // namespace zel::fundamentals
