/*
 * Checks how the text of a fetched manifest signature is accepted and how it is then verified
 * against the manifest bytes. acceptSignatureText throws a TracedError for a failed fetch or for
 * text of the wrong shape. checkFetchedManifestSignature turns such failures into false plus a log
 * line, and answers a plain mismatch with false and no log line. The tests therefore look at both
 * the returned value and the captured log to tell the two apart.
 */
#include "zel/updater_components/ManifestSignature.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/manifest_signing/TestSigning.h"
#include "zel/error_handling/TracedError.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zel::updater_components {
namespace {

using error_handling::TracedError;

const std::string signedManifest = R"({"files": []})";

// One captured line must hold both the general prefix and the wanted text. The two found in
// separate lines do not count, so an unrelated error cannot satisfy the test.
bool loggedError(const test_support::LogCapture& capture, const std::string& text)
{
    const auto texts = capture.texts();
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& line) {
        return line.find("Failed to verify manifest signature. ") != std::string::npos
            && line.find(text) != std::string::npos;
    });
}

TEST(ManifestSignatureTest, signatureTextMustLookLikeBase64)
{
    // Both lists fit one shape: at least two characters of the alphabet, with a newline counting
    // as one of them, then up to two '=' and at most one final newline. So "a\n" passes as two
    // characters while "a" and "a=" fail, and "ab\n\n" passes while "YQ==\n\n" has one newline too
    // many after its padding.
    const std::string accepted[]
        = {"ab", "YQ==", "YQ==\n", "aGVs\nbG8=\n", std::string(64, 'A') + "\n" + "AB+/-\\\n", "a\n", "ab\n\n", "ab=\n"};
    for (const std::string& text : accepted) {
        EXPECT_EQ(acceptSignatureText(MetadataRetrievalResult::OK, text), text);
    }
    const std::string refused[] = {"", "a", "ab cd", "ab*d", "YQ===", "YQ==\n\n", "==", "a=", "\n", "ab=x", "ab\r\n"};
    for (const std::string& text : refused) {
        try {
            (void)acceptSignatureText(MetadataRetrievalResult::OK, text);
            // Non-fatal, so the remaining texts are still tried after one is wrongly accepted.
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const TracedError& error) {
            EXPECT_EQ(error.message(), "The supplied message '" + text + "' contains non-Base-64 encoded characters.");
        }
    }
}

TEST(ManifestSignatureTest, aLongBodyIsCheckedAndRefusedWithoutExhaustingTheStack)
{
    const test_support::LogCapture capture{"Default"};
    const std::string body(64 * 1024, 'A');

    EXPECT_EQ(acceptSignatureText(MetadataRetrievalResult::OK, body).size(), body.size());
    // The 65536 characters have the right shape but are no signature of the manifest, so this
    // false comes from the verification. The next call fails on the shape, at the very last
    // character.
    EXPECT_FALSE(checkFetchedManifestSignature(MetadataRetrievalResult::OK, body, signedManifest));
    EXPECT_FALSE(checkFetchedManifestSignature(MetadataRetrievalResult::OK, body + "*", signedManifest));
    EXPECT_TRUE(loggedError(capture, "contains non-Base-64 encoded characters."));
}

TEST(ManifestSignatureTest, failedFetchNamesItsResult)
{
    // The text is well formed, so the refusal can come only from the fetch result.
    try {
        (void)acceptSignatureText(MetadataRetrievalResult::OtherError, "YQ==");
        FAIL() << "accepted";
    } catch (const TracedError& error) {
        EXPECT_EQ(
            error.message(), "Failed to download self-update signature file, metadata retrieval result OtherError.");
    }
}

TEST(ManifestSignatureTest, onlyAGoodSignatureOverTheExactBytesIsValid)
{
    const test_support::LogCapture capture{"Default"};
    const std::string good = test_support::signWithTestKey(signedManifest);

    EXPECT_TRUE(checkFetchedManifestSignature(MetadataRetrievalResult::OK, good, signedManifest));
    // One more newline in the manifest invalidates the signature, so callers must pass the bytes
    // as they were signed, without trimming or reformatting.
    EXPECT_FALSE(checkFetchedManifestSignature(MetadataRetrievalResult::OK, good, signedManifest + "\n"));
    EXPECT_FALSE(checkFetchedManifestSignature(
        MetadataRetrievalResult::OK, test_support::signWithForeignKey(signedManifest), signedManifest));
    EXPECT_TRUE(capture.texts().empty()) << "a mismatch is an answer, not an error";
}

TEST(ManifestSignatureTest, everyFailureIsLoggedAndNotValid)
{
    const test_support::LogCapture capture{"Default"};

    // The empty text would be refused too, but the log has to name the timeout: the fetch result
    // is judged before the text.
    EXPECT_FALSE(checkFetchedManifestSignature(MetadataRetrievalResult::Timeout, "", signedManifest));
    EXPECT_FALSE(checkFetchedManifestSignature(MetadataRetrievalResult::OK, "", signedManifest));
    EXPECT_FALSE(checkFetchedManifestSignature(MetadataRetrievalResult::OK, "not base64!", signedManifest));
    EXPECT_FALSE(checkFetchedManifestSignature(MetadataRetrievalResult::OK, "@@", signedManifest));

    EXPECT_TRUE(loggedError(capture, "metadata retrieval result Timeout."));
    EXPECT_TRUE(loggedError(capture, "The supplied message '' contains non-Base-64 encoded characters."));
    EXPECT_TRUE(loggedError(capture, "The supplied message 'not base64!'"));
}

TEST(ManifestSignatureTest, resultNamesAreTheirTextForm)
{
    EXPECT_EQ(retrievalResultName(MetadataRetrievalResult::InvalidManifestSignature), "InvalidManifestSignature");
    // A value outside the named results throws instead of yielding an empty name.
    EXPECT_THROW((void)retrievalResultName(static_cast<MetadataRetrievalResult>(7)), std::logic_error);
}

} // namespace
} // namespace zel::updater_components
