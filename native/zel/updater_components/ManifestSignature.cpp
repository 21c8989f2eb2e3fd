#include "zel/updater_components/ManifestSignature.h"

#include "zel/crypto/Signature.h"
#include "zel/error_handling/TracedError.h"
#include "zel/logging/Logging.h"

#include <fmt/format.h>

#include <exception>
#include <regex>

namespace zel::updater_components {

std::string acceptSignatureText(MetadataRetrievalResult fetchResult, std::string body)
{
    if (fetchResult != MetadataRetrievalResult::OK) {
        throw error_handling::TracedError(
            fmt::format("Failed to download self-update signature file, metadata retrieval result {}.",
                retrievalResultName(fetchResult)));
    }
    static const std::regex base64Text(R"(^[A-Za-z0-9+\/\-\n\\]{2,}={0,2}\n?$)", std::regex::ECMAScript);
    if (!std::regex_match(body, base64Text)) {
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
