#pragma once

// The PEM files that the build makes for tests (make-test-certificates): a test root authority, a
// server certificate it signed for "localhost" and 127.0.0.1 with its key, and a second, unrelated
// authority. Tests trust only the test authority; trusting only the foreign one makes every
// handshake with TestHttpServer fail.

#include <string>

namespace zel::test_support {

[[nodiscard]] std::string testAuthorityPath();
[[nodiscard]] std::string foreignAuthorityPath();
[[nodiscard]] std::string serverCertificatePath();
[[nodiscard]] std::string serverKeyPath();

} // namespace zel::test_support
