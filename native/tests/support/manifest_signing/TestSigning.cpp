/*
 * Signs a message with a private key read from a PEM file and returns the signature as Base64 text
 * broken into lines. Both public functions share one routine and differ only in the key file they
 * name; the key is loaded afresh on each call, and a failure to load or sign throws.
 */
#include "tests/support/manifest_signing/TestSigning.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zel::test_support {

namespace {

std::string sign(const std::string& keyFile, std::string_view message)
{
    const std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(keyFile.c_str(), "r"), &BIO_free);
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        file ? PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::size_t length = 0;
    // The first EVP_DigestSign call gets no buffer and only reports the space a signature needs;
    // the second writes it and sets length to the bytes used.
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1
        || EVP_DigestSign(
               context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()), message.size())
            != 1) {
        throw std::runtime_error("cannot sign with " + keyFile);
    }
    std::vector<unsigned char> signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
            message.size())
        != 1) {
        throw std::runtime_error("cannot sign with " + keyFile);
    }
    // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock writes;
    // the resize drops that NUL. A 256-byte signature gives 4 * 86 = 344 characters, so five full
    // lines and one of 24.
    std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
    encoded.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), signature.data(), static_cast<int>(length))));
    std::string lines;
    for (std::size_t start = 0; start < encoded.size(); start += 64) {
        lines += encoded.substr(start, 64) + "\n";
    }
    return lines;
}

} // namespace

std::string signWithTestKey(std::string_view message)
{
    return sign(ZEL_TEST_SIGNING_KEY_DIR "/manifest-signing.key", message);
}

std::string signWithForeignKey(std::string_view message)
{
    return sign(ZEL_TEST_SIGNING_KEY_DIR "/foreign-signing.key", message);
}

} // namespace zel::test_support
