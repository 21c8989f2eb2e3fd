#pragma once

namespace zel::sql_fundamentals {

class DatabaseSession;

// The owner of one named session that holds a lock of its own for as long as it lives.
struct OptimizedSessionInterface {
    virtual ~OptimizedSessionInterface() = default;

    [[nodiscard]] virtual DatabaseSession& session() = 0;
    // Gives the owner's lock back while the session stays open.
    virtual void releaseLockEarly() = 0;
    // Takes the lock again after an early release.
    virtual void retakeLock() = 0;
};

} // namespace zel::sql_fundamentals
