#pragma once

// Verification of the detached RSA signatures (PKCS #1 v1.5 with SHA-256) that the update service
// publishes beside each component manifest, against the public key built into the program.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct evp_pkey_st;

namespace zel::crypto {

struct PublicKeyDeleter {
    void operator()(evp_pkey_st* key) const noexcept;
};
using PublicKey = std::unique_ptr<evp_pkey_st, PublicKeyDeleter>;

// True when the Base64 signature verifies over exactly these bytes, false when it does not. Throws
// TracedError for every other failure (undecodable signature, key or OpenSSL failure).
[[nodiscard]] bool verifySignature(const std::string& base64Signature, std::string_view message);

// Line-oriented Base64 (line breaks allowed). Throws TracedError when nothing can be decoded.
[[nodiscard]] std::vector<unsigned char> decodeBase64(const std::string& text);

// The built-in RSA public key. Throws TracedError when the key text is no RSA public key.
[[nodiscard]] PublicKey loadRsaKey();

// The texts of OpenSSL's queued errors of this thread, oldest first, joined by ", "; empties the
// queue. With nothing queued, the text of error code 0.
[[nodiscard]] std::string openSslErrorText();

// The PEM text of the built-in key as the process holds it.
[[nodiscard]] const std::string& builtInKeyText();

// Overwrites the process-wide key text with random characters; runs by itself at process end.
void scrubKeyText();

} // namespace zel::crypto
