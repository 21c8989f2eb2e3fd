/*
 * Checks a fetched signature in two stages: the fetch result and the form of the text first, then
 * the cryptographic check over the manifest text. The first stage throws with a reason, and
 * checkFetchedManifestSignature turns that into a logged false.
 */
#include "zel/updater_components/ManifestSignature.h"

#include "zel/crypto/Signature.h"
#include "zel/error_handling/TracedError.h"
#include "zel/logging/Logging.h"

#include <fmt/format.h>

#include <exception>

namespace zel::updater_components {

namespace {

bool isBase64TextCharacter(char character)
{
    // Line feeds count as text, so a body may be wrapped; a carriage return or a space is refused.
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z')
        || (character >= '0' && character <= '9') || character == '+' || character == '/' || character == '-'
        || character == '\n' || character == '\\';
}

// Two or more text characters, at most two '=', at most one final line feed. Scanned by hand:
// a backtracking matcher recurses per character and overflows the stack on a long body.
bool hasBase64Form(std::string_view body)
{
    std::size_t position = 0;
    while (position < body.size() && isBase64TextCharacter(body[position])) {
        ++position;
    }
    if (position < 2) {
        return false;
    }
    std::size_t padding = 0;
    // "QUI=" ends here at position 4, its full size, and passes. "QQ===" also stops at 4, with a
    // third '=' left over, and fails the final comparison.
    while (position < body.size() && body[position] == '=' && padding < 2) {
        ++position;
        ++padding;
    }
    // Matters only after padding: a line feed directly behind text was already taken by the first
    // loop.
    if (position < body.size() && body[position] == '\n') {
        ++position;
    }
    return position == body.size();
}

} // namespace

std::string acceptSignatureText(MetadataRetrievalResult fetchResult, std::string body)
{
    if (fetchResult != MetadataRetrievalResult::OK) {
        throw error_handling::TracedError(
            fmt::format("Failed to download self-update signature file, metadata retrieval result {}.",
                retrievalResultName(fetchResult)));
    }
    // The form is tested before the body goes any further, so an error page served in place of the
    // signature is reported with its text.
    if (!hasBase64Form(body)) {
        throw error_handling::TracedError(
            fmt::format("The supplied message '{}' contains non-Base-64 encoded characters.", body));
    }
    return body;
}

bool checkFetchedManifestSignature(
    MetadataRetrievalResult fetchResult, std::string signatureBody, std::string_view manifestText) noexcept
{
    try {
        return crypto::verifySignature(acceptSignatureText(fetchResult, std::move(signatureBody)), manifestText);
    } catch (const std::exception& exception) {
        logging::logError("Failed to verify manifest signature. {}", exception.what());
        return false;
    }
}

} // namespace zel::updater_components
