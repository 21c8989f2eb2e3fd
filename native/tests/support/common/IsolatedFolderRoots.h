#pragma once

#include "tests/support/common/ChildEnvironment.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"

#include <deque>
#include <string>
#include <vector>

namespace zel::test_support {

// Points every folder root that the platform layers read (home, data, configuration, runtime,
// common data, registry) at subfolders of a fresh temporary folder, and restores the previous
// values when it goes. Nothing a test does then reaches the real home folder, /var/lib or /etc.
// In a process started by a test with roots of its own (a death test's new run, which ends without
// removing anything), the folder is made inside that test's folder, which takes it along.
class IsolatedFolderRoots {
public:
    IsolatedFolderRoots();
    // The folders only, with the variables left as they are: for one of several threads, whose
    // children are given the roots by childEnvironment.
    struct ForChildrenOnly { };
    explicit IsolatedFolderRoots(ForChildrenOnly);
    IsolatedFolderRoots(const IsolatedFolderRoots&) = delete;
    IsolatedFolderRoots& operator=(const IsolatedFolderRoots&) = delete;

    [[nodiscard]] const TemporaryFolder& folder() const { return m_folder; }
    [[nodiscard]] std::string root(const std::string& variable) const;
    // Every variable set to its root, for a child's environment.
    [[nodiscard]] EnvironmentChanges childEnvironment() const;

    // The variables that are set, each to "<folder>/<variable>".
    static const std::vector<std::string>& variables();

private:
    TemporaryFolder m_folder;
    std::deque<ScopedEnvironmentVariable> m_variables;
};

} // namespace zel::test_support
