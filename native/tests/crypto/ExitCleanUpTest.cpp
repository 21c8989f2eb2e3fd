#include "zel/crypto/ExitCleanUp.h"

#include "tests/support/common/FreshProcess.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace zel::crypto {
namespace {

// OpenSSL calls it first thing in its exit-time clean-up: the process ends with a code of its own.
void reportExitCleanUp()
{
    ::_exit(3);
}

TEST(ExitCleanUpTest, theProcessEndsWithoutOpenSslFreeingItsState)
{
    test_support::runInFreshProcess([] {
        ASSERT_TRUE(keepOpenSslStateUntilExit());
        // Thread state as a manifest check leaves it, for a thread-exit destructor to free.
        ERR_clear_error();
        ASSERT_EQ(OPENSSL_atexit(&reportExitCleanUp), 1);
    });
}

} // namespace
} // namespace zel::crypto
