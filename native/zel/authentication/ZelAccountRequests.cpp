/*
 * Builds the form posts that obtain tokens from the account service and reads the answers into a
 * sign-in result. A token request collects its fields as one percent-encoded string, which then
 * becomes the body of an HTTPS post. In the answer, the tokens come from the JSON object itself,
 * while the user's id, name and email come from the payload of the id token. A missing network id
 * only drops a parameter, but an unreadable id token makes the parsing throw.
 */
#include "zel/authentication/ZelAccountRequests.h"

#include "zel/environment/LauncherEnvironment.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/http/HeaderPair.h"
#include "zel/http/ServiceHostEndpoint.h"
#include "zel/json/Parsing.h"
#include "zel/json/SignInFields.h"
#include "zel/logging/Logging.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Parser.h>

#include <fmt/format.h>

#include <exception>
#include <utility>

namespace zel::authentication::internals {
namespace {

using fundamentals::Optional;

} // namespace

// Encodes everything except letters, digits and "-._~", so a value cannot break the form apart:
// "a+b&c" becomes "a%2Bb%26c", and a space becomes "%20".
std::string formValue(std::string_view value)
{
    return QByteArray(value.data(), static_cast<qsizetype>(value.size())).toPercentEncoding().toStdString();
}

std::string toAccountPlatformName(const fundamentals::SupportedPlatform& platform)
{
    // These platforms go by other names at the account service, two of them sharing one; the rest
    // pass under their own value.
    if (platform == fundamentals::platforms::niv) {
        return "niv_com";
    }
    if (platform == fundamentals::platforms::origin || platform == fundamentals::platforms::eaApp) {
        return "ea_play";
    }
    return platform.value();
}

void appendNetworkIdParameter(std::string& form, const environment::ZelGameId& gameId, std::string_view key)
{
    // The text is formatted completely before it is appended, so when the lookup throws, the form
    // stays unchanged and the request goes on without the parameter.
    try {
        const QString networkId = environment::defaultNetworkId(gameId.text());
        // Starts with "&", so the form must already hold a field.
        form += fmt::format("&{}={}", key, formValue(networkId.toStdString()));
    } catch (const std::exception& error) {
        logging::logWarning("Cannot find proper networkId for the game '{}'. Omitting {} parameter. Error: {}",
            gameId.text().toStdString(), key, error.what());
    }
}

Optional<Poco::JSON::Object> decodeJwtPayload(std::string_view token)
{
    try {
        // The payload lies between the first two dots. In "aa.bbb.cc" they are at 2 and 6, so the
        // payload starts at 3 and is 3 characters long. Text after the second dot is not examined.
        const std::size_t firstDot = token.find('.');
        const std::size_t secondDot = firstDot == std::string_view::npos ? firstDot : token.find('.', firstDot + 1);
        if (secondDot == std::string_view::npos) {
            logging::logDebug("This is not JWT token.");
            return {};
        }
        QByteArray payload(token.data() + firstDot + 1, static_cast<qsizetype>(secondDot - firstDot - 1));
        // Padding is optional in the input: "e30=" is cut to "e30", which decodes to "{}".
        while (payload.endsWith('=')) {
            payload.chop(1);
        }
        // Uses the URL-safe alphabet and stops at an illegal character, which would otherwise be
        // skipped and yield altered text.
        const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(payload,
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            logging::logDebug("This is not JWT token.");
            return {};
        }
        return json::parseObjectQuietly(decoded.decoded);
    } catch (const std::exception& error) {
        // An exception while decoding or parsing ends as no payload, so callers have one case to
        // check.
        logging::logDebug("This is not JWT token. Error: {}", error.what());
        return {};
    }
}

http::HttpRequest formRequest(const std::string& host, std::string_view path, std::string form)
{
    // Sent without the client's own authorization, since the form fields carry the credentials.
    http::HttpRequest request(http::HttpRequest::AuthorizationMode::None, http::HttpRequest::Priority::High);
    request.method = http::HttpMethod::Post;
    request.endpoint = http::httpsEndpointOfHost(host);
    request.path = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    request.headers.replace(http::acceptJsonHeader().first, http::acceptJsonHeader().second);
    request.headers.replace("Content-Type", "application/x-www-form-urlencoded");
    request.body = QByteArray::fromStdString(form);
    return request;
}

http::HttpRequest makeTokenRequest(const ZelAccountService& service, const Optional<std::string>& refreshToken,
    const std::string& host, std::string_view path, const environment::ZelGameId& gameId,
    const Optional<PlatformToken>& platformToken)
{
    // A platform token may have empty data only when a refresh token accompanies it.
    if (!refreshToken.hasValue() && platformToken.hasValue() && platformToken.value().data.isEmpty()) {
        throw error_handling::TracedError(
            "At least one of (PlatformToken::data, RefreshToken) is required for ZEL authenticator.");
    }
    // The presence of a platform token decides the grant, even beside a refresh token. With both,
    // the form says "platform_token" and still carries the refresh_token field.
    const std::string_view grantType = platformToken.hasValue() ? "platform_token" : "refresh_token";
    std::string form = fmt::format("client_id={}&client_secret={}&grant_type={}&scope=openid",
        formValue(service.clientId), formValue(service.clientSecret), grantType);
    if (refreshToken.hasValue()) {
        form += "&refresh_token=" + formValue(refreshToken.value());
    }
    appendNetworkIdParameter(form, gameId, "product");
    if (platformToken.hasValue()) {
        const PlatformToken& token = platformToken.value();
        // With empty data the token field is left out, but its type is still sent.
        if (!token.data.isEmpty()) {
            form += "&platform_token=" + token.data.toPercentEncoding().toStdString();
        }
        form += "&platform_token_type=" + formValue(token.type);
    }
    return formRequest(host, path, std::move(form));
}

void parseTokenResponse(const Poco::JSON::Object& object, SignInResult& result)
{
    namespace fields = json::sign_in_fields;
    // These fields are filled before the id token is checked, so after a throw the result is
    // partly set. The state is not touched here and stays the caller's to set.
    result.accessToken = fields::accessToken.read(object);
    result.refreshToken = fields::refreshToken.read(object);
    result.expiresIn = fields::expiresIn.read(object);
    const std::string idToken = fields::idToken.read(object);
    const Optional<Poco::JSON::Object> payload = decodeJwtPayload(idToken);
    if (!payload.hasValue()) {
        throw error_handling::TracedError("Extracted payload from id token is empty.");
    }
    // The payload's values are the player's personal data: only the claim names are logged.
    std::vector<std::string> names;
    payload.value().getNames(names);
    logging::logDebug("Extracted payload from id token: '{}'", fmt::join(names, ", "));
    result.email = fields::email.read(payload.value());
    result.userName = fields::preferredUsername.read(payload.value());
    result.userId = fields::subject.read(payload.value());
}

std::string textMember(const Poco::JSON::Object& object, const std::string& name)
{
    // Poco returns an empty value for an absent name, so a missing member, a null and a non-text
    // value such as 42 all give an empty string instead of an exception.
    const Poco::Dynamic::Var value = object.get(name);
    if (value.isEmpty() || !value.isString()) {
        return {};
    }
    return value.extract<std::string>();
}

} // namespace zel::authentication::internals
