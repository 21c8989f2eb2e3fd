#include "tests/support/common/TestRunWithoutApplication.h"

#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/OpenSslExit.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/ProxyVariables.h"
#include "tests/support/common/TestRunFolders.h"

#include <gtest/gtest.h>

namespace zel::test_support {

int runTestsWithoutApplication(int argc, char* argv[], const std::function<void()>& prepare)
{
    skipOpenSslExitCleanUp();
    unsetProxyVariables();
    if (isEntryRun(argc, argv)) {
        return runSelectedEntry(argc, argv);
    }
    const TestRunFolders runFolders;
    const IsolatedFolderRoots roots;
    if (prepare) {
        prepare();
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace zel::test_support
