/*
 * Runs entity stores, retrievals and existence checks on a session and turns their database
 * failures into this layer's errors or a plain answer. A store or retrieval makes a temporary
 * stream and hands its step to a retry loop. The step wraps POCO exceptions but keeps the original
 * as the cause, and the loop reads that cause to tell a locked file from other failures. An
 * existence check bypasses both the loop and the wrapping.
 */
#include "zel/sql_fundamentals/DatabaseStream.h"

#include "zel/error_handling/TracedError.h"
#include "zel/logging/Logging.h"
#include "zel/sql_fundamentals/DatabaseSession.h"
#include "zel/sql_fundamentals/DatabaseSessionLockGuard.h"
#include "zel/sql_fundamentals/Entity.h"
#include "zel/sql_fundamentals/GeneralDatabaseError.h"

#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Exception.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace zel::sql_fundamentals {
namespace {

constexpr std::uint8_t maxRetries = 5;
constexpr std::chrono::milliseconds retryPause{10};

// Whether the loop may run the step again after this failure; logs the attempt either way.
bool mayRetry(const std::string& name, std::uint8_t& attempts, const char* error)
{
    logging::logWarning("The function '{log}' invocation failed. It has retried {attempts}/{max} times. {error}",
        fmt::arg("log", name), fmt::arg("attempts", attempts), fmt::arg("max", maxRetries), fmt::arg("error", error));
    // The first failure arrives with attempts at 0 and the sixth with 5, so a step runs at most
    // six times, with five pauses that add up to 50 ms.
    if (attempts >= maxRetries) {
        return false;
    }
    ++attempts;
    internals::pause(retryPause);
    return true;
}

// Runs the step until it returns, retrying failures of a locked database.
template <typename Step>
void runWithRetries(const std::string& name, const Step& step)
{
    // Both handlers share this count, so bare and wrapped lock failures draw on the same
    // allowance. Exceptions of unrelated types, such as std::logic_error, match neither handler
    // and leave at once.
    std::uint8_t attempts = 0;
    for (;;) {
        try {
            step();
            return;
        } catch (const Poco::Data::SQLite::DBLockedException& error) {
            if (!mayRetry(name, attempts, error.what())) {
                throw;
            }
        } catch (const error_handling::TracedError& error) {
            // The steps wrap POCO exceptions, so a lock usually shows only as the root cause here,
            // not as the caught type.
            if (!error.hasRootCause<Poco::Data::SQLite::DBLockedException>()) {
                logging::logWarning(
                    "The function '{log}' invocation failed with a non-retry error. Will not retry. {error}",
                    fmt::arg("log", name), fmt::arg("error", error.what()));
                throw;
            }
            if (!mayRetry(name, attempts, error.what())) {
                throw;
            }
        }
    }
}

// The texts that start the error of a failed step, before the entity's type name.
struct StepErrorTexts {
    const char* malformed;
    const char* unexpected;
};

constexpr StepErrorTexts storeErrorTexts{"Malformed DB error while storing ", "Unexpected DB error while storing "};
constexpr StepErrorTexts retrieveErrorTexts{
    "Malformed DB error while retrieving ", "Unexpected DB error while retrieving "};

// Passing the original exception on as the cause is what lets runWithRetries recognise a locked
// database after the wrapping.
[[noreturn]] void throwWrapped(const Poco::Exception& error, const StepErrorTexts& texts, const Entity& entity)
{
    const std::string typeName = entityTypeName(entity);
    if (isMalformedImage(error)) {
        throw MalformedImageError(texts.malformed + typeName + ".", error);
    }
    throw GeneralDatabaseError(texts.unexpected + typeName + ".", error);
}

// None, AlreadyUpToDate and Retrieved are successes too, but they changed no row and so must not
// trigger onModified.
bool modifiesRows(DatabaseOperationResult result)
{
    return result == DatabaseOperationResult::Inserted || result == DatabaseOperationResult::Updated
        || result == DatabaseOperationResult::Removed;
}

} // namespace

void DatabaseStream::store(DatabaseSession& session, const Entity& entity)
{
    DatabaseStream stream(session);
    runWithRetries("DatabaseStream::store " + session.name(), [&] { stream.storeStep(entity); });
}

void DatabaseStream::retrieve(DatabaseSession& session, Entity& entity)
{
    DatabaseStream stream(session);
    runWithRetries("DatabaseStream::retrieve " + session.name(), [&] { stream.retrieveStep(entity); });
}

bool DatabaseStream::exists(DatabaseSession& session, const Entity& entity)
{
    try {
        return entity.exists(session);
    } catch (const Poco::Exception& error) {
        // Only POCO exceptions become false; anything else, such as the std::logic_error of an
        // entity without this operation, reaches the caller. A false answer can therefore also
        // mean that the check failed.
        if (isMalformedImage(error)) {
            logging::logErrorWithPocoException(
                error, "Malformed DB error while testing for existence of '{}'.", entityTypeName(entity));
        } else {
            logging::logErrorWithPocoException(
                error, "Unexpected DB error while testing for existence of '{}'.", entityTypeName(entity));
        }
        return false;
    }
}

void DatabaseStream::storeStep(const Entity& entity)
{
    try {
        // The guard throws on a session that already holds its lock, so it is made only when
        // needed, and an outer holder keeps its lock. Declared inside the try block, it lasts
        // through onModified, yet is gone before the handler wraps an error, so a lock taken here
        // is not kept during the retry pause.
        std::optional<DatabaseSessionLockGuard> guard;
        if (!m_session.holdsStoreWriteLock()) {
            guard.emplace("Releasing Store Write Lock for session " + m_session.name(), m_session);
        }
        const OperationOutcome outcome = entity.store(m_session);
        if (!isSuccessful(outcome.result)) {
            throw GeneralDatabaseError(outcome.message);
        }
        if (modifiesRows(outcome.result)) {
            entity.onModified();
        }
    } catch (const Poco::Exception& error) {
        throwWrapped(error, storeErrorTexts, entity);
    }
}

void DatabaseStream::retrieveStep(Entity& entity)
{
    // Reading takes no store write lock and has no modification hook to call.
    try {
        const OperationOutcome outcome = entity.retrieve(m_session);
        if (!isSuccessful(outcome.result)) {
            throw GeneralDatabaseError(outcome.message);
        }
    } catch (const Poco::Exception& error) {
        throwWrapped(error, retrieveErrorTexts, entity);
    }
}

} // namespace zel::sql_fundamentals
