#include "tests/support/common/OpenSslExit.h"

#include <openssl/crypto.h>

namespace zel::test_support {

void skipOpenSslExitCleanUp() noexcept
{
    // A test run without it only risks the rare abort at exit that it prevents.
    (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

} // namespace zel::test_support
