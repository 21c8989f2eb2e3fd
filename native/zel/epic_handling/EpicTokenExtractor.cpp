/*
 * Wraps the Epic user's id token in a compact JSON object and hands it on as the platform token.
 * extract calls the id token source, by default epic_sdk::idToken, which may log the user in and
 * block meanwhile.
 */
#include "zel/epic_handling/EpicTokenExtractor.h"

#include "zel/epic_sdk/EpicSdk.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <exception>
#include <utility>

namespace zel::epic_handling {

const std::string EpicTokenExtractor::tokenType{"epic_id_ownership"};

// An empty source is replaced by the SDK's. The condition is evaluated before the move, so it
// tests the parameter while that is still intact.
EpicTokenExtractor::EpicTokenExtractor(IdTokenSource idTokenSource, const fundamentals::SteadyClock& clock)
    : PlatformTokenExtractor(clock)
    , m_idTokenSource(idTokenSource ? std::move(idTokenSource) : IdTokenSource(&epic_sdk::idToken))
{
}

const fundamentals::SupportedPlatform& EpicTokenExtractor::platform() const
{
    return fundamentals::platforms::epic;
}

fundamentals::Optional<EpicTokenExtractor::PlatformToken> EpicTokenExtractor::extract(
    const fundamentals::AbortSignal& /*abortSignal*/)
{
    try {
        logging::logDebug("Requesting Epic Id Token.");
        const std::string idToken = m_idTokenSource();
        const QJsonObject token{{QStringLiteral("id"), QString::fromStdString(idToken)}};
        const QByteArray text = QJsonDocument(token).toJson(QJsonDocument::Compact);
        // The token is a credential, so only its abbreviated text is logged.
        logging::logInformation("Epic Id Token obtained: {}", fundamentals::abbreviateMiddle(text.toStdString()));
        return PlatformToken{text, tokenType};
    } catch (const error_handling::TracedError& error) {
        logging::logError("Failed to extract token from Epic. Error: {}.", error.message());
    } catch (const std::exception& error) {
        logging::logError("Failed to extract token from Epic. Error: {}.", error.what());
    }
    // The result is engaged with empty data, not an empty Optional, so a caller must look at the
    // data to notice a failure.
    return PlatformToken{{}, tokenType};
}

} // namespace zel::epic_handling
