#pragma once

#include "tests/support/common/ChildEnvironment.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"

#include <deque>
#include <string>
#include <vector>

namespace zel::test_support {

// Points every folder root that the platform layers read (home, data, configuration, runtime,
// common data, registry) at subfolders of a fresh temporary folder, and the runtime root, where the
// programs put their sockets, at a short folder of its own (TemporaryFolder::ForSockets); restores
// the previous values when it goes. Nothing a test does then reaches the real home folder, the
// user's runtime folder, /var/lib or /etc.
class IsolatedFolderRoots {
public:
    IsolatedFolderRoots();
    // The folders only, with the variables left as they are: for one of several threads, whose
    // children are given the roots by childEnvironment.
    struct ForChildrenOnly { };
    explicit IsolatedFolderRoots(ForChildrenOnly);
    IsolatedFolderRoots(const IsolatedFolderRoots&) = delete;
    IsolatedFolderRoots& operator=(const IsolatedFolderRoots&) = delete;

    // The folder of every root but the runtime root.
    [[nodiscard]] const TemporaryFolder& folder() const { return m_folder; }
    [[nodiscard]] std::string root(const std::string& variable) const;
    // Every variable set to its root, for a child's environment.
    [[nodiscard]] EnvironmentChanges childEnvironment() const;

    // The variables that are set, each to "<folder>/<variable>" but XDG_RUNTIME_DIR.
    static const std::vector<std::string>& variables();

private:
    TemporaryFolder m_folder;
    TemporaryFolder m_runtime{TemporaryFolder::ForSockets{}};
    std::deque<ScopedEnvironmentVariable> m_variables;
};

} // namespace zel::test_support
