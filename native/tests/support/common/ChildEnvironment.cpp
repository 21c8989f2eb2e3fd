/*
 * Builds the "NAME=value" list for a child process from this process's own environment and a set
 * of changes: a change with a value replaces or adds its variable, and one without a value leaves
 * the variable out.
 */
#include "tests/support/common/ChildEnvironment.h"

#include <algorithm>

extern char** environ;

namespace zel::test_support {

std::vector<std::string> environmentWith(const EnvironmentChanges& changes)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        // Whole names are compared, so a change to LANG leaves LANGUAGE alone.
        const bool changed
            = std::any_of(changes.begin(), changes.end(), [&](const auto& change) { return change.first == name; });
        if (!changed) {
            entries.push_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value.has_value()) {
            entries.push_back(name + "=" + *value);
        }
    }
    return entries;
}

} // namespace zel::test_support
