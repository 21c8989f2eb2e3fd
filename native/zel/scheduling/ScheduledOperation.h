#pragma once

#include "zel/fundamentals/clocks/ElapsedTimer.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/logging/NamedLogger.h"
#include "zel/scheduling/OperationExecutor.h"
#include "zel/threads/ThreadStartError.h"

#include <Poco/UUID.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace zel::scheduling {

// One named operation that is put on an executor again once its period has passed and its
// previous run is over, or whenever it is forced. Used from one thread; the executor does the
// locking. A run whose thread the system refuses is a failed run, tried again a period later; the
// error callback hears of such refusals only the first time in a row, so that a machine short of
// threads gets one line, not one each period.
template <typename T>
class ScheduledOperation {
public:
    using Task = std::function<T(const fundamentals::AbortSignal&)>;
    using OnSuccess = std::function<void(T&&)>;
    using OnError = std::function<void(const std::exception&)>;

    // Runs only when forced.
    ScheduledOperation(
        OperationExecutor& executor, std::string name, Task operation, OnSuccess onSuccess, OnError onError)
        : m_executor(executor)
        , m_name(std::move(name))
        , m_operation(std::move(operation))
        , m_onSuccess(passOnSuccess(std::move(onSuccess)))
        , m_onError(passOnError(std::move(onError)))
    {
    }

    // First due one period after construction.
    ScheduledOperation(OperationExecutor& executor, std::chrono::milliseconds period,
        const fundamentals::SteadyClock& clock, std::string name, Task operation, OnSuccess onSuccess, OnError onError)
        : m_executor(executor)
        , m_timer(fundamentals::ElapsedTimer(clock, period))
        , m_name(std::move(name))
        , m_operation(std::move(operation))
        , m_onSuccess(passOnSuccess(std::move(onSuccess)))
        , m_onError(passOnError(std::move(onError)))
    {
    }

    // The UUID of the run it scheduled, or empty when the period has not passed, the previous
    // run is still known to the executor, or the executor dropped the run.
    fundamentals::Optional<Poco::UUID> scheduleIfDue()
    {
        if (!m_timer.hasValue() || !m_timer.value().hasElapsed()) {
            logging::operationExecutorLogger.trace(
                "Not scheduling '{}' as it has not started or the timer is not expired.", m_name);
            return {};
        }
        // The timer is left as it is, so the next check schedules as soon as the run is over.
        if (m_scheduledId.hasValue() && m_executor.isScheduled(m_scheduledId.value())) {
            logging::operationExecutorLogger.trace("Not scheduling '{}' as it is already scheduled.", m_name);
            return {};
        }
        logging::operationExecutorLogger.debug("Scheduling operation '{}'.", m_name);
        m_scheduledId.reset();
        schedule();
        return m_scheduledId;
    }

    // Starts the timer again now with the clock and the period, unforced, and forgets the last
    // run, so that the next due check schedules whatever the executor still holds. The clock
    // must outlive the operation.
    void restartTimer(const fundamentals::SteadyClock& clock, std::chrono::milliseconds period)
    {
        m_scheduledId.reset();
        m_timer = fundamentals::ElapsedTimer(clock, period);
    }

    // Forgets the last run and drops the timer: the operation is never due again until a timer
    // is restarted; schedule still runs it.
    void stop()
    {
        m_scheduledId.reset();
        m_timer.reset();
    }

    // The operation's name, as the executor and its log lines know it.
    [[nodiscard]] const std::string& name() const noexcept { return m_name; }

    // Schedules a run now, even while an earlier one is still scheduled. The period counts from
    // here.
    void schedule()
    {
        const Poco::UUID id = m_executor.template schedule<T>(m_name, m_operation, m_onSuccess, m_onError);
        if (id == nullUuid) {
            logging::operationExecutorLogger.debug(
                "Operation '{}' was not scheduled: executor is shutting down.", m_name);
            return;
        }
        m_scheduledId = id;
        if (m_timer.hasValue()) {
            m_timer.value().restart();
        }
    }

private:
    OnSuccess passOnSuccess(OnSuccess onSuccess)
    {
        return [refused = m_refused, onSuccess = std::move(onSuccess)](T&& result) {
            *refused = false;
            onSuccess(std::move(result));
        };
    }

    OnError passOnError(OnError onError)
    {
        return [refused = m_refused, onError = std::move(onError)](const std::exception& error) {
            const bool refusal = dynamic_cast<const threads::ThreadStartError*>(&error) != nullptr;
            if (refusal && *refused) {
                return;
            }
            *refused = refusal;
            onError(error);
        };
    }

    // Whether the last run ended because its thread was refused. Shared with the callbacks, which
    // the executor runs on the same thread that schedules.
    std::shared_ptr<bool> m_refused = std::make_shared<bool>(false);
    OperationExecutor& m_executor;
    // The last run that the executor accepted.
    fundamentals::Optional<Poco::UUID> m_scheduledId;
    // Empty for an operation that is only ever forced.
    fundamentals::Optional<fundamentals::ElapsedTimer> m_timer;
    std::string m_name;
    Task m_operation;
    OnSuccess m_onSuccess;
    OnError m_onError;
};

} // namespace zel::scheduling
