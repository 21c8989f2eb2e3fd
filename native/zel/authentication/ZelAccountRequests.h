#pragma once

// The requests to the maker's account service and the reading of its token answers, which the
// authenticator and the device login share.

#include "zel/authentication/SignInResult.h"
#include "zel/authentication/ZelAccountService.h"
#include "zel/environment/PlatformTokenExtractor.h"
#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/HttpRequest.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <Poco/JSON/Object.h>

#include <string>
#include <string_view>

namespace zel::fundamentals {
class SupportedPlatform;
}

namespace zel::authentication::internals {

using PlatformToken = environment::PlatformTokenExtractor::PlatformToken;

inline constexpr std::string_view tokenPath = "realms/vhz/protocol/openid-connect/token";
inline constexpr std::string_view logoutPath = "realms/vhz/protocol/openid-connect/logout";
inline constexpr std::string_view deviceAuthorizationPath = "realms/vhz/protocol/openid-connect/auth/device";
inline constexpr std::string_view legacyTokenPath = "token";

// A form value as application/x-www-form-urlencoded carries it: every byte but the unreserved
// characters (letters, digits, "-", ".", "_", "~") as "%" and two upper-case hex digits, so that
// a value holding "&", "=" or "+" stays one intact value.
[[nodiscard]] std::string formValue(std::string_view value);

// The platform's name at the account service: "niv_com" for the group store, "ea_play" for
// Origin and the EA app, any other name unchanged.
[[nodiscard]] std::string toAccountPlatformName(const fundamentals::SupportedPlatform& platform);

// Appends "&<key>=<network id of the game>"; nothing, with a warning, for a game without one.
void appendNetworkIdParameter(std::string& form, const environment::ZelGameId& gameId, std::string_view key);

// The payload of a JWT (the base64url text between its first two dots) as a JSON object; nothing
// for a text that is no JWT.
[[nodiscard]] fundamentals::Optional<Poco::JSON::Object> decodeJwtPayload(std::string_view token);

// A POST of the form to the path on the host (a name with an optional ":port"), with the
// headers and priority of every account-service request and no authorization.
[[nodiscard]] http::HttpRequest formRequest(const std::string& host, std::string_view path, std::string form);

// The token request: the refresh-token grant, or the platform-token grant whenever a platform
// token is present. Throws TracedError when neither a refresh token nor platform-token data is
// there.
[[nodiscard]] http::HttpRequest makeTokenRequest(const ZelAccountService& service,
    const fundamentals::Optional<std::string>& refreshToken, const std::string& host, std::string_view path,
    const environment::ZelGameId& gameId, const fundamentals::Optional<PlatformToken>& platformToken);

// Fills the tokens, their lifetime and the user from a token answer and its id token. Throws
// JsonError for a missing field, TracedError for an id token without payload.
void parseTokenResponse(const Poco::JSON::Object& object, SignInResult& result);

// The text of the member; empty when it is missing or no text.
[[nodiscard]] std::string textMember(const Poco::JSON::Object& object, const std::string& name);

} // namespace zel::authentication::internals
