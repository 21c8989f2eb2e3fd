#pragma once

// Signs texts as the update service signs component manifests: RSA PKCS #1 v1.5 over SHA-256,
// Base64 in lines of 64 characters with a final newline. The keys are made by the build.

#include <string>
#include <string_view>

namespace zel::test_support {

// The key whose public half the test executables embed as the manifest key.
[[nodiscard]] std::string signWithTestKey(std::string_view message);
// An unrelated key of the same kind.
[[nodiscard]] std::string signWithForeignKey(std::string_view message);

} // namespace zel::test_support
