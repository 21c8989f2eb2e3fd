// The main of test executables that run a real Qt WebEngine: a widget application prepared for
// Chromium, the run's own temporary folders (TestRunFolders.h), folder roots that point into a
// temporary folder for the whole run, and no proxy, so that proxy settings of the machine running
// the tests cannot divert loopback traffic. CTest starts these executables under Xvfb. A new run
// for an entry (ProgramEntries.h) runs it at once, in the roots of the test that started it and
// without an application object, whose display connection would start a thread.

#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/OpenSslExit.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/ProxyVariables.h"
#include "tests/support/common/TestRunFolders.h"
#include "tests/support/webengine/WebEngineTesting.h"

#include <QtNetwork/QNetworkProxy>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    zel::test_support::skipOpenSslExitCleanUp();
    zel::test_support::unsetProxyVariables();
    if (zel::test_support::isEntryRun(argc, argv)) {
        return zel::test_support::runSelectedEntry(argc, argv);
    }
    const zel::test_support::TestRunFolders runFolders;
    zel::test_support::IsolatedFolderRoots roots;
    zel::test_support::prepareWebEngineForTests();
    QApplication application(argc, argv);
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
