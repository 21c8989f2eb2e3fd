#pragma once

#include "tests/support/common/ScopedEnvironmentVariable.h"

#include <optional>
#include <string>

namespace zel::test_support {

// The two folders of a run of a test program, which go with it: its own folder inside TMPDIR, at
// which TMPDIR points for the run and everything it starts (Qt's and the tests' temporary files and
// folders, the programs' and new runs'), and a short folder under /tmp for sockets, whatever
// TMPDIR's length (TemporaryFolder::ForSockets). What a new run or a program leaves there when it
// ends by _exit, a kill or a failed assertion is removed with the run. The test main makes them
// first; a new run started by a test keeps those of the run that started it.
class TestRunFolders {
public:
    TestRunFolders();
    // Made under these folders in place of TMPDIR and /tmp, even inside a run: for the support's
    // own test of what a run leaves.
    TestRunFolders(const std::string& temporaryParent, const std::string& socketParent);
    ~TestRunFolders();
    TestRunFolders(const TestRunFolders&) = delete;
    TestRunFolders& operator=(const TestRunFolders&) = delete;

    // Empty in a new run that keeps its starter's folders.
    [[nodiscard]] const std::string& temporaryFolder() const { return m_temporary; }
    [[nodiscard]] const std::string& socketFolder() const { return m_sockets; }

private:
    std::string m_temporary;
    std::string m_sockets;
    std::optional<ScopedEnvironmentVariable> m_temporaryVariable;
    std::optional<ScopedEnvironmentVariable> m_socketVariable;
};

// The run's short folder for sockets, or /tmp outside a run.
[[nodiscard]] std::string socketFolder();

} // namespace zel::test_support
