/*
 * Runs background operations up to a concurrency limit and queues the rest in order. An accepted
 * operation goes either straight into the executing map or to the back of the pending queue; pump
 * passes then poll the executing ones, remove those that finished and fill the freed slots from
 * the front of the queue. One recursive mutex guards both containers, and the shutdown flag is
 * checked again under it. Removing an executing operation destroys it, which blocks until its task
 * has returned.
 */
#include "zel/scheduling/OperationExecutor.h"

#include "zel/logging/NamedLogger.h"

#include <Poco/UUIDGenerator.h>

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace zel::scheduling {

namespace {

using logging::operationExecutorLogger;

constexpr std::chrono::milliseconds defaultPollWait{5};
constexpr std::chrono::milliseconds shutdownPollWait{5000};

std::string describe(const OperationExecutor::BasicOperation& operation)
{
    // The placeholders take either nothing or " Not", giving for example "Is Not Finished -- Is
    // Aborted".
    return fmt::format("{} ({}) -- Is{} Finished -- Is{} Aborted", operation.name(), operation.id().toString(),
        operation.isFinished() ? "" : " Not", operation.isAborted() ? "" : " Not");
}

} // namespace

const Poco::UUID nullUuid;

OperationExecutor::BasicOperation::BasicOperation(Poco::UUID id, std::string name)
    : m_id(std::move(id))
    , m_name(std::move(name))
{
}

OperationExecutor::BasicOperation::~BasicOperation() = default;

void OperationExecutor::BasicOperation::abort(AbortReason reason)
{
    operationExecutorLogger.information("Aborting operation '{}' due to '{}'.", m_id.toString(), reason);
    m_abortSignal.abort(reason);
}

OperationExecutor::OperationExecutor(std::string name, std::uint8_t maximumConcurrency)
    : m_maximumConcurrency(maximumConcurrency)
    , m_name(std::move(name))
{
}

OperationExecutor::~OperationExecutor()
{
    if (!m_shuttingDown.load()) {
        shutdown();
    }
}

bool OperationExecutor::acceptsOperation(const std::string& operationName) const
{
    if (!m_shuttingDown.load()) {
        return true;
    }
    operationExecutorLogger.information(
        "The executor '{}' dropped '{}' because it's shutting down.", m_name, operationName);
    return false;
}

Poco::UUID OperationExecutor::newOperationId()
{
    return Poco::UUIDGenerator::defaultGenerator().createRandom();
}

Poco::UUID OperationExecutor::enqueue(std::unique_ptr<BasicOperation> operation)
{
    const std::lock_guard lock(m_mutex);
    // A shutdown may have drained everything between the check before the lock and here; an
    // operation taken now would run unaborted after the shutdown.
    if (!acceptsOperation(operation->name())) {
        return nullUuid;
    }
    // Copied before the operation is moved away, since it may already be destroyed by the time the
    // id is returned.
    const Poco::UUID id = operation->id();
    // A waiting queue sends newcomers to its back even when a slot is free, as after an abort that
    // no pump pass has followed yet; otherwise they would overtake older operations.
    if (!m_pending.empty() || m_executing.size() >= m_maximumConcurrency) {
        operationExecutorLogger.debug("The executor '{}' is postponing operation '{}' ({}). Currently {} pending.",
            m_name, operation->name(), id.toString(), m_pending.size());
        m_pending.push_back(std::move(operation));
    } else {
        operationExecutorLogger.debug(
            "The executor '{}' is immediately starting operation '{}' ({}).", m_name, operation->name(), id.toString());
        startOperation(std::move(operation));
    }
    return id;
}

void OperationExecutor::startOperation(std::unique_ptr<BasicOperation> operation)
{
    // The reference stays valid after the move below, because the map keeps the same heap object.
    BasicOperation& started = *operation;
    const Poco::UUID id = started.id();
    // Stored before the start, so the map already owns the operation when its task begins to run.
    m_executing.emplace(id, std::move(operation));
    try {
        started.start();
    } catch (...) {
        // Never started: nothing would ever finish it.
        m_executing.erase(id);
        throw;
    }
}

void OperationExecutor::processOperations(fundamentals::Optional<std::chrono::milliseconds> wait)
{
    // Gives up instead of blocking, so the pumping thread does not stall while another thread
    // waits under the lock for an aborted task; the next pass catches up.
    const std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        return;
    }
    // The wait applies to each operation in turn: three unfinished ones at 5 ms can hold this
    // pass, and the lock, for about 15 ms.
    const std::chrono::milliseconds pollWait = wait.hasValue() ? wait.value() : defaultPollWait;

    // The UUIDs first: a callback may schedule on this executor, which inserts into the map.
    std::vector<Poco::UUID> executingIds;
    executingIds.reserve(m_executing.size());
    std::transform(m_executing.begin(), m_executing.end(), std::back_inserter(executingIds),
        [](const auto& entry) { return entry.first; });
    for (const Poco::UUID& id : executingIds) {
        const auto found = m_executing.find(id);
        // An earlier callback in this loop may have aborted this operation and so removed it from
        // the map.
        if (found != m_executing.end()) {
            found->second->poll(pollWait);
        }
    }

    // Done after the polling loop, because a callback runs inside its own operation, which must
    // not be destroyed during the call. These tasks have already completed, so destroying them
    // does not wait for unfinished work.
    std::erase_if(m_executing, [](const auto& entry) { return entry.second->isFinished(); });

    // Sizes are read afresh each time round, as callbacks may have scheduled more. With a limit of
    // 3, one still executing and five pending, two start and three remain.
    while (m_executing.size() < m_maximumConcurrency && !m_pending.empty()) {
        std::unique_ptr<BasicOperation> operation = std::move(m_pending.front());
        m_pending.pop_front();
        operationExecutorLogger.debug(
            "The executor '{}' is starting postponed operation '{}' ({}). There remain {} pending operations.", m_name,
            operation->name(), operation->id().toString(), m_pending.size());
        startOperation(std::move(operation));
    }
}

bool OperationExecutor::abort(const Poco::UUID& id, AbortReason reason)
{
    const std::lock_guard lock(m_mutex);
    const auto pending = std::find_if(
        m_pending.begin(), m_pending.end(), [&id](const auto& operation) { return operation->id() == id; });
    if (pending != m_pending.end()) {
        operationExecutorLogger.debug("Aborting pending operation '{}'.", id.toString());
        (*pending)->abort(reason);
        // It was never started, so there is no task to wait for and the removal returns at once.
        m_pending.erase(pending);
        return true;
    }
    const auto executing = m_executing.find(id);
    if (executing != m_executing.end()) {
        operationExecutorLogger.debug("Aborting executing operation '{}'.", id.toString());
        // The signal must be set before the erase, or the destructor would wait for a task that
        // was never told to stop.
        executing->second->abort(reason);
        // Destroying it waits for its task.
        m_executing.erase(executing);
        return true;
    }
    return false;
}

bool OperationExecutor::isScheduled(const Poco::UUID& id) const
{
    const std::lock_guard lock(m_mutex);
    return m_executing.contains(id) || std::any_of(m_pending.begin(), m_pending.end(), [&id](const auto& operation) {
        return operation->id() == id;
    });
}

// A finished operation still counts until a pump pass removes it.
bool OperationExecutor::hasOperations() const
{
    const std::lock_guard lock(m_mutex);
    return !m_executing.empty() || !m_pending.empty();
}

void OperationExecutor::shutdown()
{
    const std::lock_guard lock(m_mutex);
    // Set under the lock, so that an enqueue waiting for the mutex sees it and drops its
    // operation.
    m_shuttingDown.store(true);
    for (auto& [id, operation] : m_executing) {
        operation->abort(AbortReason::ClientShutdown);
        // With the abort already set, this runs no callback; it only gives the task up to five
        // seconds to end.
        operation->poll(shutdownPollWait);
    }
    // Tasks that outlast that wait are still waited for here, without a limit, by their
    // destructors.
    m_executing.clear();
    m_pending.clear();
}

} // namespace zel::scheduling

auto fmt::formatter<zel::scheduling::OperationExecutor>::format(
    const zel::scheduling::OperationExecutor& executor, fmt::format_context& context) const -> decltype(context.out())
{
    std::vector<std::string> executing;
    std::vector<std::string> pending;
    {
        // Held only while the descriptions are copied; the joining below works on local strings.
        // Being recursive, the mutex also lets a callback dump its own executor.
        const std::lock_guard lock(executor.m_mutex);
        for (const auto& [id, operation] : executor.m_executing) {
            executing.push_back(zel::scheduling::describe(*operation));
        }
        for (const auto& operation : executor.m_pending) {
            pending.push_back(zel::scheduling::describe(*operation));
        }
    }
    return fmt::format_to(context.out(), "Executor '{}':\nExecuting Operations:\n\t{}\nPending Operations:\n\t{}",
        executor.m_name, fmt::join(executing, "\n\t"), fmt::join(pending, "\n\t"));
}
