// The main of every test executable: OpenSSL without its exit-time clean-up, a Qt application
// object, the run's own temporary folders (TestRunFolders.h), folder roots that point into a
// temporary folder for the whole run, and no proxy, so that proxy settings of the machine running
// the tests cannot divert loopback traffic. A new run that a test started for one of its entries
// (ProgramEntries.h) runs that entry instead of the tests, in the folder roots of that test.

#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/OpenSslExit.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/ProxyVariables.h"
#include "tests/support/common/TestRunFolders.h"

#include <QtCore/QCoreApplication>
#include <QtNetwork/QNetworkProxy>

#include <gtest/gtest.h>

#include <optional>

int main(int argc, char* argv[])
{
    zel::test_support::skipOpenSslExitCleanUp();
    zel::test_support::unsetProxyVariables();
    const bool entryRun = zel::test_support::isEntryRun(argc, argv);
    std::optional<zel::test_support::TestRunFolders> runFolders;
    std::optional<zel::test_support::IsolatedFolderRoots> roots;
    if (!entryRun) {
        runFolders.emplace();
        roots.emplace();
    }
    QCoreApplication application(argc, argv);
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    if (entryRun) {
        return zel::test_support::runSelectedEntry(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
