// The main of the tests that build the launcher's own application object together with its
// window in a real Qt WebEngine: prepared for Chromium, without an application object of its own
// and without proxies. CTest starts it under Xvfb.

#include "tests/support/IsolatedFolderRoots.h"
#include "tests/support/WebEngineTesting.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char* argv[])
{
    for (const char* variable : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
             "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY"}) {
        unsetenv(variable);
    }
    zel::test_support::IsolatedFolderRoots roots;
    zel::test_support::prepareWebEngineForTests();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
