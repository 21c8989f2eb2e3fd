// The main of every test executable: OpenSSL without its exit-time clean-up, a Qt application
// object, folder roots that point into a temporary folder for the whole run, and no proxy, so that
// proxy settings of the machine running the tests cannot divert loopback traffic.

#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/OpenSslExit.h"
#include "tests/support/common/ProxyVariables.h"

#include <QtCore/QCoreApplication>
#include <QtNetwork/QNetworkProxy>

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    zel::test_support::skipOpenSslExitCleanUp();
    zel::test_support::unsetProxyVariables();
    zel::test_support::IsolatedFolderRoots roots;
    QCoreApplication application(argc, argv);
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
