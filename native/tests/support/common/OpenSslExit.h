#pragma once

namespace zel::test_support {

// Starts OpenSSL without its exit-time clean-up, as the programs do: the test servers' threads and
// Qt's network threads may still free their OpenSSL state after main returns, and the clean-up
// would free the same records. First thing in a test main, before anything touches OpenSSL.
void skipOpenSslExitCleanUp() noexcept;

} // namespace zel::test_support
