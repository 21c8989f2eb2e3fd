#pragma once

#include "zel/error_handling/AlternateSignalStack.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/fundamentals/signals/AbortReason.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/threads/ThreadStartError.h"

#include <Poco/UUID.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace zel::scheduling {

class OperationExecutor;

} // namespace zel::scheduling

template <>
struct fmt::formatter<zel::scheduling::OperationExecutor>;

namespace zel::scheduling {

// The all-zero UUID that schedule returns for an operation it dropped.
extern const Poco::UUID nullUuid;

// Runs named pieces of background work with a bounded number running at once, and hands each
// result back on the thread that pumps it. Each task runs on a thread started for it
// (std::async); the success and error callbacks run on the pumping thread, inside
// processOperations, while the executor's lock is held: a callback may schedule on, query or
// dump this executor, but must not abort its own operation or shut this executor down. A task
// whose thread the system refuses fails like any task: its error callback gets a
// threads::ThreadStartError named after the operation.
class OperationExecutor {
public:
    using AbortSignal = fundamentals::AbortSignal;
    using AbortReason = fundamentals::AbortReason;

    // Base of every operation. Destroyed only by the executor, and only after its task returned.
    class BasicOperation {
    public:
        BasicOperation(Poco::UUID id, std::string name);
        virtual ~BasicOperation();
        BasicOperation(const BasicOperation&) = delete;
        BasicOperation& operator=(const BasicOperation&) = delete;

        [[nodiscard]] const Poco::UUID& id() const noexcept { return m_id; }
        [[nodiscard]] const std::string& name() const noexcept { return m_name; }
        [[nodiscard]] bool isFinished() const noexcept { return m_finished.load(); }
        [[nodiscard]] bool isAborted() const noexcept { return m_abortSignal.isAborted(); }

        // Marks the signal aborted; the task notices it, and the result is never delivered.
        void abort(AbortReason reason);

    protected:
        [[nodiscard]] const AbortSignal& abortSignal() const noexcept { return m_abortSignal; }
        void markFinished() noexcept { m_finished.store(true); }

    private:
        friend class OperationExecutor;

        // Launches the task; the executor calls it once, under its lock.
        virtual void start() = 0;
        // On the pumping thread: waits at most the given time for the task and, once it
        // completed, runs the success or error callback unless aborted.
        virtual void poll(std::chrono::milliseconds wait) = 0;

        Poco::UUID m_id;
        std::string m_name;
        AbortSignal m_abortSignal;
        std::atomic<bool> m_finished{false};
    };

    template <typename T>
    class Operation;

    OperationExecutor(std::string name, std::uint8_t maximumConcurrency);
    // Shuts down unless that already happened; waits for every running task.
    ~OperationExecutor();
    OperationExecutor(const OperationExecutor&) = delete;
    OperationExecutor& operator=(const OperationExecutor&) = delete;

    // Any thread. Starts the task now when there is room and nothing waits, otherwise queues it.
    // Returns the operation's UUID, or nullUuid (and calls nothing) when shutting down.
    template <typename T>
    Poco::UUID schedule(std::string name, std::function<T(const AbortSignal&)> task, std::function<void(T&&)> onSuccess,
        std::function<void(const std::exception&)> onError);

    // One pump pass, on the pumping thread only. Skipped entirely when another thread holds the
    // lock. An empty wait means 5 ms per running operation.
    void processOperations(fundamentals::Optional<std::chrono::milliseconds> wait = {});

    // Any thread. Aborts and removes the operation; an executing one is waited for, and none of
    // its callbacks runs. False when no pending or executing operation has the UUID.
    bool abort(const Poco::UUID& id, AbortReason reason);

    // Any thread. True from schedule until the pump pass that removes the finished operation.
    [[nodiscard]] bool isScheduled(const Poco::UUID& id) const;
    [[nodiscard]] bool hasOperations() const;

    // Aborts every executing operation, waits for their tasks, drops the pending ones; every
    // later schedule is dropped.
    void shutdown();

private:
    friend struct fmt::formatter<OperationExecutor>;

    // False, with the log line, when the operation must be dropped.
    [[nodiscard]] bool acceptsOperation(const std::string& operationName) const;
    [[nodiscard]] static Poco::UUID newOperationId();
    Poco::UUID enqueue(std::unique_ptr<BasicOperation> operation);
    void startOperation(std::unique_ptr<BasicOperation> operation);

    std::uint8_t m_maximumConcurrency;
    std::string m_name;
    std::map<Poco::UUID, std::unique_ptr<BasicOperation>> m_executing;
    std::deque<std::unique_ptr<BasicOperation>> m_pending;
    // Guards m_executing and m_pending. Recursive, because callbacks run under it and may call
    // back into this executor.
    mutable std::recursive_mutex m_mutex;
    std::atomic<bool> m_shuttingDown{false};
};

template <typename T>
class OperationExecutor::Operation final : public BasicOperation {
public:
    Operation(Poco::UUID id, std::string name, std::function<T(const AbortSignal&)> task,
        std::function<void(T&&)> onSuccess, std::function<void(const std::exception&)> onError)
        : BasicOperation(std::move(id), std::move(name))
        , m_task(std::move(task))
        , m_onSuccess(std::move(onSuccess))
        , m_onError(std::move(onError))
    {
    }

    // The task reads this operation's signal and callables, so it must have returned first.
    ~Operation() override
    {
        if (m_future.valid()) {
            m_future.wait();
        }
    }

private:
    void start() override
    {
        try {
            m_future = std::async(
                std::launch::async, error_handling::withAlternateSignalStack([this] { return m_task(abortSignal()); }));
        } catch (const std::system_error& error) {
            // Thrown where it cannot be handled (a pump, a timer's schedule), it would come back
            // with every try; as the task's own failure it reaches the one who asked for it.
            std::promise<T> refused;
            refused.set_exception(std::make_exception_ptr(threads::ThreadStartError(name(), error.code().message())));
            m_future = refused.get_future();
        }
    }

    void poll(std::chrono::milliseconds wait) override
    {
        if (!m_future.valid() || isFinished()) {
            return;
        }
        if (m_future.wait_for(wait) != std::future_status::ready) {
            return;
        }
        markFinished();
        if (isAborted()) {
            return;
        }
        try {
            m_onSuccess(m_future.get());
        } catch (const std::exception& error) {
            m_onError(error);
        }
    }

    std::future<T> m_future;
    std::function<T(const AbortSignal&)> m_task;
    std::function<void(T&&)> m_onSuccess;
    std::function<void(const std::exception&)> m_onError;
};

template <typename T>
Poco::UUID OperationExecutor::schedule(std::string name, std::function<T(const AbortSignal&)> task,
    std::function<void(T&&)> onSuccess, std::function<void(const std::exception&)> onError)
{
    if (!acceptsOperation(name)) {
        return nullUuid;
    }
    return enqueue(std::make_unique<Operation<T>>(
        newOperationId(), std::move(name), std::move(task), std::move(onSuccess), std::move(onError)));
}

} // namespace zel::scheduling

// The dump: the executor's name, then its executing operations in UUID order and its pending
// ones in queue order, each as "name (uuid) -- Is[ Not] Finished -- Is[ Not] Aborted".
template <>
struct fmt::formatter<zel::scheduling::OperationExecutor> {
    constexpr auto parse(fmt::format_parse_context& context) -> decltype(context.begin()) { return context.begin(); }

    auto format(const zel::scheduling::OperationExecutor& executor, fmt::format_context& context) const
        -> decltype(context.out());
};
