#pragma once

// The process-wide list of the sessions open on each database file, by connection name. Any
// thread may use it; each call holds the list's lock only for its own lookup or change.

#include <QtCore/QString>

#include <string>
#include <vector>

namespace zel::sql_fundamentals_zel::internals {

// Adds the session unless a session of that name is registered on any file; false then.
[[nodiscard]] bool registerSession(const std::string& path, const QString& name);
// Removes one entry of the path and the name; false when there is none.
bool unregisterSession(const std::string& path, const QString& name);
// The names registered on the path, in the order they were registered.
[[nodiscard]] std::vector<QString> registeredSessions(const std::string& path);

} // namespace zel::sql_fundamentals_zel::internals
