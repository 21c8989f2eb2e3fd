// The main of the tests that build the launcher's own application object together with its
// window in a real Qt WebEngine: prepared for Chromium, without an application object of its own
// and without proxies. CTest starts it under Xvfb. A new run for an entry (ProgramEntries.h) runs it
// at once, in the roots of the test that started it and without Chromium's preparation.

#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/OpenSslExit.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/ProxyVariables.h"
#include "tests/support/webengine/WebEngineTesting.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    zel::test_support::skipOpenSslExitCleanUp();
    zel::test_support::unsetProxyVariables();
    if (zel::test_support::isEntryRun(argc, argv)) {
        return zel::test_support::runSelectedEntry(argc, argv);
    }
    zel::test_support::IsolatedFolderRoots roots;
    zel::test_support::prepareWebEngineForTests();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
