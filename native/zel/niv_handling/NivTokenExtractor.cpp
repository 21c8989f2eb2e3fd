/*
 * Builds the platform token by signing in, fetching an encrypted ticket and wrapping it with the
 * client id in one JSON text. The order is fixed, because the ticket request expects a signed-in
 * user. A missing SDK or a caught exception gives a token of the same type with empty data, so
 * callers must judge success by the data.
 */
#include "zel/niv_handling/NivTokenExtractor.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/json/Stringify.h"
#include "zel/logging/Logging.h"
#include "zel/niv_sdk/NivSdk.h"

#include <Poco/JSON/Object.h>

#include <exception>

namespace zel::niv_handling {

namespace {

// A TracedError's message, without the stack trace of its full text.
std::string errorText(const std::exception& error)
{
    if (const auto* traced = dynamic_cast<const error_handling::TracedError*>(&error)) {
        return traced->message();
    }
    return error.what();
}

} // namespace

const std::string NivTokenExtractor::tokenType{"niv_com_session_ticket"};

// Keeps the address of the Optional rather than of its content, so each extraction looks afresh at
// whether there is an SDK.
NivTokenExtractor::NivTokenExtractor(
    const fundamentals::Optional<niv_sdk::SdkHolder>& holder, const fundamentals::SteadyClock& clock)
    : PlatformTokenExtractor(clock)
    , m_holder(&holder)
{
}

NivTokenExtractor::~NivTokenExtractor() = default;

const fundamentals::SupportedPlatform& NivTokenExtractor::platform() const
{
    return fundamentals::platforms::niv;
}

fundamentals::Optional<NivTokenExtractor::PlatformToken> NivTokenExtractor::extract(
    const fundamentals::AbortSignal& /*abortSignal*/)
{
    if (!m_holder->hasValue()) {
        logging::logError("Failed to extract token from NIV, as VessaSdk is not available.");
        return PlatformToken{{}, tokenType};
    }
    try {
        logging::logDebug("Requesting NIV ticket.");
        const niv_sdk::SdkHolder& holder = m_holder->value();
        // Returns at once for a user who is already signed in. Otherwise it may take its full 4
        // seconds, and the ticket below another 3.
        holder.userSdk().signIn();
        const QByteArray ticket = holder.userSdk().requestEncryptedAppTicketAlreadySigned();
        // The holder's constructor made this same lookup with the same product id, so an existing
        // holder implies that credentials are there.
        const niv_sdk::ClientCredentials credentials = niv_sdk::clientCredentials(holder.productId());

        // The ticket's bytes go in as they are; only the JSON writer escapes them.
        Poco::JSON::Object object(Poco::JSON_PRESERVE_KEY_ORDER);
        object.set("client_id", std::string(credentials.clientId));
        object.set("token", ticket.toStdString());
        const std::string text = json::stringify(object);
        logging::logInformation("NIV ticket created: {}", fundamentals::abbreviateMiddle(text));
        return PlatformToken{QByteArray::fromStdString(text), tokenType};
    } catch (const std::exception& error) {
        logging::logError("Failed to extract token from NIV. Error: {}.", errorText(error));
        return PlatformToken{{}, tokenType};
    }
}

} // namespace zel::niv_handling
