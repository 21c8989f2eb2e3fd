#pragma once

#include "zel/sql_fundamentals/DatabaseSession.h"
#include "zel/sql_fundamentals/OptimizedSessionInterface.h"

#include <mutex>
#include <string>

namespace zel::etags_caching {

// One open session on the ETag database of a suffix, for one cache operation. From construction
// to destruction it holds the cache's process-wide mutex, so that all use of the cache in the
// process runs one at a time whatever the suffix. The mutex is not recursive: a thread that
// holds an ETagsDb must not make another. Any thread may make one.
class ETagsDb : public sql_fundamentals::OptimizedSessionInterface {
public:
    // Waits for the process-wide mutex, then opens the session. The lock name only names this
    // use in log lines. Throws TracedError "Creating ETags DB session failed" (the cause as its
    // root) when the session cannot be opened; the mutex is free again then.
    ETagsDb(std::string lockName, const std::string& suffix);
    ~ETagsDb() override;

    ETagsDb(const ETagsDb&) = delete;
    ETagsDb& operator=(const ETagsDb&) = delete;
    ETagsDb(ETagsDb&&) = delete;
    ETagsDb& operator=(ETagsDb&&) = delete;

    [[nodiscard]] sql_fundamentals::DatabaseSession& session() override { return m_session; }
    void releaseLockEarly() override;
    void retakeLock() override;

    // "etags.db" for the empty suffix, else "etags-" + suffix + ".db".
    [[nodiscard]] static std::string fileName(const std::string& suffix);
    // The file in the group store client's shared storage folder, which neither program creates.
    [[nodiscard]] static std::string databasePath(const std::string& suffix);
    // "ETags" followed directly by the suffix: the name the session's own log lines give.
    [[nodiscard]] static std::string sessionName(const std::string& suffix);

    static constexpr std::int64_t busyTimeoutMilliseconds = 1000;
    static constexpr std::size_t loginTimeoutSeconds = 60;

private:
    std::unique_lock<std::mutex> m_lock;
    sql_fundamentals::DatabaseSession m_session;
    std::string m_lockName;
};

} // namespace zel::etags_caching
