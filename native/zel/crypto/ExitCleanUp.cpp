/*
 * Sets OpenSSL up without its exit handler; only a result of 1 counts as success.
 */
#include "zel/crypto/ExitCleanUp.h"

#include <openssl/crypto.h>

namespace zel::crypto {

bool keepOpenSslStateUntilExit() noexcept
{
    return OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
}

} // namespace zel::crypto
