/*
 * Checks signature verification over a small manifest, using signatures made by test helpers, and
 * base64 decoding on its own. Two outcomes are kept apart: a well-formed signature that does not
 * match gives false, while text that cannot be decoded throws.
 */
#include "zel/crypto/Signature.h"

#include "tests/support/manifest_signing/TestSigning.h"
#include "zel/error_handling/TracedError.h"

#include <gtest/gtest.h>

#include <string>

namespace zel::crypto {
namespace {

using error_handling::TracedError;

// The closing newline is part of the signed bytes.
const std::string manifest = R"({"version": "1.2.3.4", "files": []})"
                             "\n";

TEST(SignatureTest, builtInKeyIsTheEmbeddedPublicKey)
{
    EXPECT_TRUE(builtInKeyText().starts_with("\n-----BEGIN PUBLIC KEY-----\n"));
    EXPECT_NE(loadRsaKey(), nullptr);
}

TEST(SignatureTest, signatureByTheBuiltInKeyVerifies)
{
    EXPECT_TRUE(verifySignature(test_support::signWithTestKey(manifest), manifest));
}

TEST(SignatureTest, changedManifestDoesNotVerify)
{
    const std::string signature = test_support::signWithTestKey(manifest);

    EXPECT_FALSE(verifySignature(signature, manifest + " "));
    std::string tampered = manifest;
    tampered[13] = '5';
    EXPECT_FALSE(verifySignature(signature, tampered));
}

TEST(SignatureTest, signatureByAnotherKeyIsCleanlyInvalid)
{
    EXPECT_FALSE(verifySignature(test_support::signWithForeignKey(manifest), manifest));
    // Nothing of the mismatch stays queued for the next caller.
    EXPECT_EQ(openSslErrorText(), "error:00000000:lib(0)::reason(0)");
}

TEST(SignatureTest, undecodableSignaturesThrow)
{
    for (const std::string signature : {"", "*", "@@@@\n"}) {
        EXPECT_THROW((void)verifySignature(signature, manifest), TracedError) << signature;
    }
}

TEST(SignatureTest, truncatedSignatureIsNotValid)
{
    const std::string signature = test_support::signWithTestKey(manifest);

    // Starts as true so that only a false result or a TracedError can pass the test. Either is
    // accepted, since 64 base64 characters carry at most 48 bytes, which may be refused before or
    // during the comparison.
    bool valid = true;
    try {
        valid = verifySignature(signature.substr(0, 64) + "\n", manifest);
    } catch (const TracedError&) {
        valid = false;
    }
    EXPECT_FALSE(valid);
}

TEST(SignatureTest, base64WithLineBreaksDecodes)
{
    // "aGVs" gives "hel" and "bG8=" gives "lo", with the break between them skipped. Comparing
    // vectors checks the length too, so the padding of "YQ==" must not leave extra zero bytes
    // behind the 'a'.
    EXPECT_EQ(decodeBase64("aGVs\nbG8=\n"), (std::vector<unsigned char>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(decodeBase64("YQ==\n"), (std::vector<unsigned char>{'a'}));
    EXPECT_THROW((void)decodeBase64(""), TracedError);
}

} // namespace
} // namespace zel::crypto
