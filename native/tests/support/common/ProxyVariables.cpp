/*
 * Removes both the lower-case and upper-case spellings, since programs differ in which they read;
 * a variable that is not set is no error.
 */
#include "tests/support/common/ProxyVariables.h"

#include <cstdlib>
#include <initializer_list>

namespace zel::test_support {

void unsetProxyVariables()
{
    for (const char* variable : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
             "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY"}) {
        unsetenv(variable);
    }
}

} // namespace zel::test_support
