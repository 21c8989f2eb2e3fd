/*
 * Runs tasks on threads that are added on demand and end after an idle time. start queues a task
 * and adds a thread when too few are waiting; serve takes tasks from the front of the queue. One
 * mutex guards the queue, both thread collections, the idle count and the stop flag. A thread
 * cannot join itself, so it leaves its handle in m_retired for start or the destructor.
 */
#include "zel/fundamentals/AsyncTaskPool.h"

#include "zel/error_handling/AlternateSignalStack.h"

#include <utility>

namespace zel::fundamentals {

AsyncTaskPool::AsyncTaskPool(std::chrono::milliseconds idleLifetime)
    : m_idleLifetime(idleLifetime)
{
}

AsyncTaskPool::~AsyncTaskPool()
{
    {
        // Set under the lock, so a thread about to wait cannot miss the notification.
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_taskAdded.notify_all();
    // The threads need the lock to finish their tasks and to retire, so they are joined outside it.
    for (;;) {
        // Repeated until nothing is left, as a task still running may start another thread.
        std::vector<std::thread> threads;
        {
            const std::lock_guard lock(m_mutex);
            for (auto& [id, thread] : m_threads) {
                threads.push_back(std::move(thread));
            }
            m_threads.clear();
            for (auto& thread : m_retired) {
                threads.push_back(std::move(thread));
            }
            m_retired.clear();
        }
        if (threads.empty()) {
            return;
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
}

std::future<void> AsyncTaskPool::start(std::function<void()> task)
{
    std::packaged_task<void()> packaged(std::move(task));
    std::future<void> future = packaged.get_future();
    std::unique_lock lock(m_mutex);
    joinRetired();
    m_tasks.push_back(std::move(packaged));
    // The new task is counted: with two idle threads, two queued tasks need no thread, a third
    // does.
    if (m_tasks.size() <= m_idle) {
        lock.unlock();
        m_taskAdded.notify_one();
        return future;
    }
    try {
        // The lock is still held, so serve cannot look for its own entry before it is in
        // m_threads.
        std::thread thread(error_handling::withAlternateSignalStack([this] { serve(); }));
        const auto id = thread.get_id();
        m_threads.emplace(id, std::move(thread));
    } catch (...) {
        // Still under the same lock, so the last task is the one just added.
        m_tasks.pop_back();
        throw;
    }
    return future;
}

std::size_t AsyncTaskPool::threadCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_threads.size();
}

std::size_t AsyncTaskPool::idleThreadCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_idle;
}

void AsyncTaskPool::serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_tasks.empty()) {
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            // Run unlocked, so it may call start itself; what it throws goes into its future.
            task();
            lock.lock();
            continue;
        }
        // Checked only once the queue is empty, so tasks queued before destruction still run.
        if (m_stopping) {
            break;
        }
        ++m_idle;
        const bool woken
            = m_taskAdded.wait_for(lock, m_idleLifetime, [this] { return !m_tasks.empty() || m_stopping; });
        --m_idle;
        if (!woken) {
            break;
        }
    }
    // The destructor may already hold this thread; otherwise the next start joins it.
    auto node = m_threads.extract(std::this_thread::get_id());
    if (!node.empty()) {
        m_retired.push_back(std::move(node.mapped()));
    }
}

void AsyncTaskPool::joinRetired()
{
    // Under the lock: a retired thread has let go of it for good and is only ending.
    for (auto& thread : m_retired) {
        thread.join();
    }
    m_retired.clear();
}

} // namespace zel::fundamentals
