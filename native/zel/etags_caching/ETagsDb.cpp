/*
 * Ties one database session on the ETag cache to a process-wide mutex, so that its holders take
 * turns. Construction takes the mutex and then opens the session; destruction closes the session
 * first and frees the mutex last. In between, the holder can give the mutex up and take it again
 * while the session stays open. Both of these calls tolerate being repeated: the second one only
 * logs.
 */
#include "zel/etags_caching/ETagsDb.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"
#include "zel/service_library/SharedConstants.h"

#include <fmt/format.h>

#include <exception>
#include <system_error>
#include <utility>

namespace zel::etags_caching {
namespace {

constexpr const char* alreadyLockedFormat = "Locking already locked session {}.";

// Serialises all use of the cache in the process, whatever the suffix.
std::mutex& cacheMutex()
{
    // Built on the first call, which C++ makes thread-safe, so constructors on several threads
    // share one mutex.
    static std::mutex mutex;
    return mutex;
}

sql_fundamentals::DatabaseSession openSession(const std::string& suffix)
{
    try {
        return sql_fundamentals::DatabaseSession(ETagsDb::sessionName(suffix), ETagsDb::databasePath(suffix),
            ETagsDb::busyTimeoutMilliseconds, ETagsDb::loginTimeoutSeconds);
    } catch (const std::exception& error) {
        throw error_handling::TracedError("Creating ETags DB session failed", error);
    }
}

} // namespace

// The members are initialised in the order the header declares them: the lock has to come before
// the session, so that nothing is opened while another holder works. When openSession throws, the
// already built m_lock is destroyed and frees the mutex.
ETagsDb::ETagsDb(std::string lockName, const std::string& suffix)
    : m_lock(cacheMutex())
    , m_session(openSession(suffix))
    , m_lockName(std::move(lockName))
{
    // Reads the member, since the parameter has been moved from.
    logging::databaseLogger.information("Taking lock for session {}.", m_lockName);
}

ETagsDb::~ETagsDb()
{
    // An exception that left the destructor would end the program, so a failed close is only
    // logged.
    try {
        m_session.close();
    } catch (const std::exception& error) {
        logging::logError("{}", error.what());
    }
    logging::databaseLogger.information("Releasing lock for session {}.", m_lockName);
    // The session goes next, then the lock: the members' order.
}

void ETagsDb::releaseLockEarly()
{
    if (!m_lock.owns_lock()) {
        logging::logDebug("Unlocking already unlocked session {}.", m_lockName);
        return;
    }
    try {
        m_lock.unlock();
        logging::logDebug("Early releasing lock for session {}.", m_lockName);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::operation_not_permitted) {
            logging::logDebug("Unlocking already unlocked session {}", m_lockName);
            return;
        }
        throw error_handling::TracedError(fmt::format("Unable to early release lock for session {}. Error code: {}",
                                              m_lockName, error.code().message()),
            error);
    }
}

void ETagsDb::retakeLock()
{
    if (m_lock.owns_lock()) {
        logging::logDebug(alreadyLockedFormat, m_lockName);
        return;
    }
    try {
        // Blocks until the present holder lets go, without a time limit.
        m_lock.lock();
        logging::logDebug("Retaking lock for session {}.", m_lockName);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::resource_deadlock_would_occur) {
            logging::logDebug(alreadyLockedFormat, m_lockName);
            return;
        }
        throw error_handling::TracedError(
            fmt::format("Unable to retake lock for session {}. Error code: {}", m_lockName, error.code().message()),
            error);
    }
}

std::string ETagsDb::fileName(const std::string& suffix)
{
    return fmt::format("etags{}.db", suffix.empty() ? std::string() : "-" + suffix);
}

std::string ETagsDb::databasePath(const std::string& suffix)
{
    return file_system::joinPath(service_library::vessaStorageDirectoryPath(), fileName(suffix));
}

std::string ETagsDb::sessionName(const std::string& suffix)
{
    return "ETags" + suffix;
}

} // namespace zel::etags_caching
