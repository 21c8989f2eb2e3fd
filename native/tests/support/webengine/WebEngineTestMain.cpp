// The main of test executables that run a real Qt WebEngine: a widget application prepared for
// Chromium, folder roots that point into a temporary folder for the whole run, and no proxy, so
// that proxy settings of the machine running the tests cannot divert loopback traffic. CTest
// starts these executables under Xvfb.

#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/OpenSslExit.h"
#include "tests/support/common/ProxyVariables.h"
#include "tests/support/webengine/WebEngineTesting.h"

#include <QtNetwork/QNetworkProxy>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    zel::test_support::skipOpenSslExitCleanUp();
    zel::test_support::unsetProxyVariables();
    zel::test_support::IsolatedFolderRoots roots;
    zel::test_support::prepareWebEngineForTests();
    QApplication application(argc, argv);
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
