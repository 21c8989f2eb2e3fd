#pragma once

// Qt's messages while a crash is handled. Qt's own message handler writes each with a blocking
// write to standard error: a full pipe or a stopped terminal would hold the handling there until
// its deadline, with no report sent (the web engine warns during the report's wait, and a
// QCoreApplication made on a thread other than main's warns as it is made). Meanwhile they go where
// the handling's own lines go, the log, which writes standard error without blocking
// (logging/CrashLogging.h); at any other time they go to the handler that was there before.

namespace zel::crash_handling {

// Installs the handler that does so, keeping the one before it. Any thread.
void routeQtMessagesWhileCrashing() noexcept;
// Puts the handler before it back.
void restoreQtMessages() noexcept;

} // namespace zel::crash_handling
