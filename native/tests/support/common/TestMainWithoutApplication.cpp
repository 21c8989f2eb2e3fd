// The main of tests that build a program's own application object, one at a time: like the common
// one, but without an application object of its own. A new run for an entry (ProgramEntries.h)
// runs it at once, in the roots of the test that started it.

#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/OpenSslExit.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/ProxyVariables.h"

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    zel::test_support::skipOpenSslExitCleanUp();
    zel::test_support::unsetProxyVariables();
    if (zel::test_support::isEntryRun(argc, argv)) {
        return zel::test_support::runSelectedEntry(argc, argv);
    }
    zel::test_support::IsolatedFolderRoots roots;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
