/*
 * Checks a detached signature by parsing the built-in key, hashing the message with SHA-256 and
 * comparing against the signature decoded from Base64. The key text lives in one process-wide
 * object that is filled at start-up and overwritten at the end, and each verification parses it
 * anew. OpenSSL's error queue belongs to the thread and outlives a call, so failure paths either
 * read it into the exception's text or clear it.
 */
#include "zel/crypto/Signature.h"

#include "zel/crypto/BuiltInKey.h"
#include "zel/error_handling/TracedError.h"
#include "zel/logging/Logging.h"

#include <fmt/format.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <mutex>
#include <random>

namespace zel::crypto {

namespace {

using error_handling::TracedError;

// Frees the whole chain, so one Bio owns both the Base64 filter and the memory source pushed
// behind it.
struct BioDeleter {
    void operator()(BIO* bio) const noexcept { BIO_free_all(bio); }
};
using Bio = std::unique_ptr<BIO, BioDeleter>;

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

// Holds the key text for the whole run and scrubs it before its memory goes back.
class KeyText {
public:
    KeyText()
        : m_text(internals::builtInKeyPem)
    {
    }
    KeyText(const KeyText&) = delete;
    KeyText& operator=(const KeyText&) = delete;
    ~KeyText() { scrub(); }

    [[nodiscard]] const std::string& text() const noexcept { return m_text; }

    // Overwrites in place and keeps the length, so references from text() stay valid but no longer
    // lead to a key. The lock does not cover readers: call this only when no thread is still
    // loading the key.
    void scrub()
    {
        // Guards the generator, which is seeded once from the random device.
        static std::mutex generatorMutex;
        static std::mt19937_64 generator{std::random_device{}()};
        std::uniform_int_distribution<int> character(0, 127);
        const std::lock_guard lock(generatorMutex);
        for (char& each : m_text) {
            each = static_cast<char>(character(generator));
        }
    }

private:
    std::string m_text;
};

KeyText& keyText()
{
    // Made at the first call, so the order in which start-up code asks for it does not matter.
    static KeyText text;
    return text;
}

// Made at start-up so that it is in place before any thread reads it.
[[maybe_unused]] const KeyText& keyTextAtStartUp = keyText();

std::size_t paddingOf(const std::string& text)
{
    if (text.ends_with("==")) {
        return 2;
    }
    return text.ends_with('=') ? 1 : 0;
}

} // namespace

void PublicKeyDeleter::operator()(evp_pkey_st* key) const noexcept
{
    EVP_PKEY_free(key);
}

const std::string& builtInKeyText()
{
    return keyText().text();
}

void scrubKeyText()
{
    keyText().scrub();
}

std::string openSslErrorText()
{
    std::string text;
    // Takes the oldest error off the queue. The loop body runs before the test for 0, so an empty
    // queue still gives a text; two errors give "first, second".
    unsigned long code = ERR_get_error();
    do {
        char buffer[1024] = {};
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) {
            text += ", ";
        }
        text += buffer;
        code = ERR_get_error();
    } while (code != 0);
    return text;
}

PublicKey loadRsaKey()
{
    const std::string& pem = builtInKeyText();
    // Reads the text where it lies, without a copy, so the text must stay unchanged until the BIO
    // is freed.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) {
        throw TracedError("Failed to allocate memory for BIO object.");
    }
    PublicKey key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
    if (BIO_free(bio) != 1) {
        logging::logWarning("Failed to free BIO key.");
    }
    // Another kind of key, such as an elliptic curve one, parses but is refused here.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        ERR_clear_error();
        throw TracedError("Failed to read the key BIO into the RSA object.");
    }
    return key;
}

std::vector<unsigned char> decodeBase64(const std::string& text)
{
    BIO* filter = BIO_new(BIO_f_base64());
    if (filter == nullptr) {
        throw TracedError("Failed to allocate for decoded Base-64 object.");
    }
    // A length of -1 means up to the first null character.
    BIO* memory = BIO_new_mem_buf(text.c_str(), -1);
    if (memory == nullptr) {
        BIO_free(filter);
        throw TracedError("Failed to create the BIO decoding object.");
    }
    const Bio chain(BIO_push(filter, memory));
    if (!chain) {
        BIO_free(filter);
        BIO_free(memory);
        throw TracedError("Failed to create the appended BIO decoding object.");
    }

    // Four characters give three bytes, less the padding: "QQ==" gives 3 - 2 + 1 = 2, room for its
    // one byte and a spare. The minimum keeps the unsigned subtraction from wrapping for a text
    // like "=", where 0 - 1 would be huge. The spare byte keeps the buffer from being empty; the
    // resize below drops what was not filled.
    std::vector<unsigned char> decoded(text.size() * 3 / 4 - std::min(text.size() * 3 / 4, paddingOf(text)) + 1);
    std::size_t total = 0;
    int read = 0;
    // A filter may hand out its bytes over several reads.
    while (total < decoded.size()) {
        read = BIO_read(chain.get(), decoded.data() + total, static_cast<int>(decoded.size() - total));
        if (read > 0) {
            total += static_cast<std::size_t>(read);
        } else if (!BIO_should_retry(chain.get())) {
            break;
        }
    }
    // Only an empty result throws; a text that turns bad further on gives the bytes decoded before
    // that.
    if (total == 0) {
        ERR_clear_error();
        throw TracedError(fmt::format("Failed to read BIO data from Base-64 encoded message, {}.", read));
    }
    decoded.resize(total);
    return decoded;
}

bool verifySignature(const std::string& base64Signature, std::string_view message)
{
    const std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context) {
        throw TracedError("Failed to create verification context object.");
    }
    const PublicKey key = loadRsaKey();

    // No padding is set, so OpenSSL's default for RSA applies, PKCS #1 v1.5.
    const int initialised = EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get());
    if (initialised <= 0) {
        throw TracedError(fmt::format(
            "Failed to initialise verification digest object, result {}, {}.", initialised, openSslErrorText()));
    }
    const int updated = EVP_DigestUpdate(context.get(), message.data(), message.size());
    if (updated <= 0) {
        throw TracedError(fmt::format(
            "Failed to add text to verification digest object, result {}, {}.", updated, openSslErrorText()));
    }
    // An undecodable signature leaves here as an exception, so false means only a decoded
    // signature that did not match.
    const std::vector<unsigned char> signature = decodeBase64(base64Signature);
    const int status = EVP_DigestVerifyFinal(context.get(), signature.data(), signature.size());
    if (status == 1) {
        return true;
    }
    if (status == 0) {
        // A mismatch leaves its reason queued; it is an answer, not an error.
        ERR_clear_error();
        return false;
    }
    throw TracedError(
        fmt::format("Failed to verify signature, authentication status {}, {}.", status, openSslErrorText()));
}

} // namespace zel::crypto
