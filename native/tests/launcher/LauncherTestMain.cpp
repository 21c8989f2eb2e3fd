// The main of the launcher's tests: like the common one, but without an application object, since
// the tests build the launcher's own application object, one at a time.

#include "tests/support/IsolatedFolderRoots.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char* argv[])
{
    for (const char* variable : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
             "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY"}) {
        unsetenv(variable);
    }
    zel::test_support::IsolatedFolderRoots roots;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
