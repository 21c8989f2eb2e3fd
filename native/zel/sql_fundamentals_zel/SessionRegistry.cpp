/*
 * Records which connection names are open on which file, in one table shared by the whole process.
 * Each function holds the mutex for its whole lookup or change, so checking a name and adding it
 * form one step for other threads. Paths are compared as text.
 */
#include "zel/sql_fundamentals_zel/SessionRegistry.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace zel::sql_fundamentals_zel::internals {
namespace {

struct Registry {
    std::mutex mutex; // guards sessions
    std::multimap<std::string, QString> sessions;
};

Registry& registry()
{
    // Built on first use, and just once even if several threads arrive together.
    static Registry instance;
    return instance;
}

} // namespace

bool registerSession(const std::string& path, const QString& name)
{
    Registry& sessions = registry();
    const std::lock_guard lock(sessions.mutex);
    // Names must be unique across all files, so the whole table is searched, not just this path's
    // range.
    const bool taken = std::any_of(sessions.sessions.begin(), sessions.sessions.end(),
        [&name](const auto& entry) { return entry.second == name; });
    if (taken) {
        return false;
    }
    sessions.sessions.emplace(path, name);
    return true;
}

bool unregisterSession(const std::string& path, const QString& name)
{
    Registry& sessions = registry();
    const std::lock_guard lock(sessions.mutex);
    const auto [first, last] = sessions.sessions.equal_range(path);
    const auto found = std::find_if(first, last, [&name](const auto& entry) { return entry.second == name; });
    if (found == last) {
        return false;
    }
    // Erasing by iterator removes one entry; erasing by path would drop every session on the file.
    sessions.sessions.erase(found);
    return true;
}

std::vector<QString> registeredSessions(const std::string& path)
{
    Registry& sessions = registry();
    const std::lock_guard lock(sessions.mutex);
    std::vector<QString> names;
    const auto [first, last] = sessions.sessions.equal_range(path);
    for (auto entry = first; entry != last; ++entry) {
        names.push_back(entry->second);
    }
    return names;
}

} // namespace zel::sql_fundamentals_zel::internals
