/*
 * Checks the forms sent to the account service and the reading of its answers, from the token and
 * device requests to the JWT payload and the token response. The tests only build requests and
 * look into them. Form bodies are compared as whole strings, so field order and percent-encoding
 * are part of what is fixed here. The expected bodies repeat the client id and secret that
 * accountService() supplies, and ScriptedAccountService makes the JWTs.
 */
#include "zel/authentication/ZelAccountRequests.h"
#include "zel/authentication/DeviceLogin.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/json/JsonError.h"

#include "tests/support/account_service/ScriptedAccountService.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::authentication::internals {
namespace {

using fundamentals::Optional;
using test_support::ScriptedAccountService;
namespace platforms = fundamentals::platforms;

const std::string clientSecretText = "5d253eb46ed45ec3b2ae2060477051a76c54b11bd3ba8642692a6a9e47d03ece";
// Expected bodies append this text unescaped, which holds because a JWT consists of base64url
// characters and dots, and none of them needs encoding in a form.
const std::string refreshJwt = ScriptedAccountService::jwt(R"({"typ":"Refresh"})");

// The hosts are callables, not strings. makeTokenRequest is handed its host as an argument, while
// makeDeviceTokenRequest gets none and has to take it from the first callable.
ZelAccountService accountService()
{
    return ZelAccountService{"60819043817756601", clientSecretText, [] { return std::string("accounts.zel.example"); },
        [] { return std::string("legacy.zel.example:8443"); }};
}

// An empty data string still gives a present token that has a type but no data, which is a
// different case from an empty Optional.
Optional<PlatformToken> platformToken(const char* data, const char* type)
{
    return Optional<PlatformToken>(PlatformToken{QByteArray(data), type});
}

std::string bodyOf(const http::HttpRequest& request)
{
    return request.body.toStdString();
}

TEST(TokenRequestForm, keepsTheFieldOrderAndCarriesEveryValueIntact)
{
    const std::string head = "client_id=60819043817756601&client_secret=" + clientSecretText;
    const std::string product = "&product=the_grimoval_3_pale_chase";
    struct Case {
        const char* name;
        Optional<std::string> refreshToken;
        Optional<PlatformToken> platformToken;
        environment::ZelGameId game;
        std::string expected;
    };
    // A present platform token selects the platform grant even when its data is empty; then
    // platform_token is left out and only its type is sent. The refresh token goes along under
    // either grant. In the last row an unescaped "&" would start a second grant_type field, so
    // "tok&grant_type=x=y+z" has to arrive as "tok%26grant_type%3Dx%3Dy%2Bz".
    const std::vector<Case> cases = {
        {"refresh token only", Optional<std::string>(refreshJwt), {}, environment::game_ids::grimoval3,
            head + "&grant_type=refresh_token&scope=openid&refresh_token=" + refreshJwt + product},
        {"both tokens: the platform grant", Optional<std::string>(refreshJwt),
            platformToken("14000000AbC+/=", "steam_app_ticket"), environment::game_ids::grimoval3,
            head + "&grant_type=platform_token&scope=openid&refresh_token=" + refreshJwt + product
                + "&platform_token=14000000AbC%2B%2F%3D&platform_token_type=steam_app_ticket"},
        {"empty platform data: the type only", Optional<std::string>(refreshJwt),
            platformToken("", "epic_id_ownership"), environment::game_ids::grimoval3,
            head + "&grant_type=platform_token&scope=openid&refresh_token=" + refreshJwt + product
                + "&platform_token_type=epic_id_ownership"},
        {"game without network id: no product", {},
            platformToken(R"({"client_id":"7","token":"t"})", "niv_com_session_ticket"),
            environment::game_ids::grimoval3ModsEditor,
            head + "&grant_type=platform_token&scope=openid"
                + "&platform_token=%7B%22client_id%22%3A%227%22%2C%22token%22%3A%22t%22%7D"
                + "&platform_token_type=niv_com_session_ticket"},
        {"a token holding &, = and +", Optional<std::string>("tok&grant_type=x=y+z"), {},
            environment::game_ids::vantor3104,
            head + "&grant_type=refresh_token&scope=openid&refresh_token=tok%26grant_type%3Dx%3Dy%2Bz"
                + "&product=vantor_3104"},
    };
    for (const Case& test : cases) {
        const http::HttpRequest request = makeTokenRequest(
            accountService(), test.refreshToken, "accounts.zel.example", tokenPath, test.game, test.platformToken);
        EXPECT_EQ(bodyOf(request), test.expected) << test.name;
    }
}

TEST(TokenRequestForm, isAFormPostWithoutAuthorizationAndNeedsOneOfTheTokens)
{
    // The host argument may carry a port, here 8443, which has to survive into the URL.
    const http::HttpRequest request = makeTokenRequest(accountService(), Optional<std::string>(refreshJwt),
        "legacy.zel.example:8443", legacyTokenPath, environment::game_ids::grimoval3, {});
    EXPECT_EQ(request.method, http::HttpMethod::Post);
    EXPECT_EQ(http::urlText(request), "https://legacy.zel.example:8443/token");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.header("Accept"), "application/json");
    // The client id and secret travel in the form body, so the request asks for no authorization
    // of its own.
    EXPECT_EQ(request.authorizationMode, http::HttpRequest::AuthorizationMode::None);
    EXPECT_EQ(request.priority, http::HttpRequest::Priority::High);

    try {
        // The same kind of token, with a type but empty data, is accepted above next to a refresh
        // token. On its own it proves nothing to the service, so the maker has to throw.
        static_cast<void>(makeTokenRequest(accountService(), {}, "accounts.zel.example", tokenPath,
            environment::game_ids::grimoval3, platformToken("", "steam_app_ticket")));
        FAIL() << "no token at all was accepted";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(
            error.message(), "At least one of (PlatformToken::data, RefreshToken) is required for ZEL authenticator.");
    }
}

TEST(DeviceRequestForm, namesTheDeviceThePlatformAndTheProduct)
{
    // Unlike the token form, the device form carries the client id without the secret.
    const std::string head = "client_id=60819043817756601&scope=openid";
    struct Case {
        bool onSteamDeck;
        fundamentals::SupportedPlatform platform;
        Optional<PlatformToken> token;
        std::string expected;
    };
    // Origin and the EA app share one service name. As in the token form, empty platform data
    // drops vhz_platform_token but keeps its type. The "+" in "AB+C" becomes "%2B", since a plain
    // "+" in a form reads as a space.
    const std::vector<Case> cases = {
        {true, platforms::steam, platformToken("AB+C", "steam_app_ticket"),
            head
                + "&vhz_device=steam_deck&vhz_platform=steam&vhz_product=the_grimoval_3_pale_chase"
                  "&vhz_platform_token=AB%2BC&vhz_platform_token_type=steam_app_ticket"},
        {false, platforms::niv, {}, head + "&vhz_device=pc&vhz_platform=niv_com&vhz_product=the_grimoval_3_pale_chase"},
        {false, platforms::origin, platformToken("", "x"),
            head
                + "&vhz_device=pc&vhz_platform=ea_play&vhz_product=the_grimoval_3_pale_chase&vhz_platform_token_type="
                  "x"},
        {false, platforms::eaApp, {},
            head + "&vhz_device=pc&vhz_platform=ea_play&vhz_product=the_grimoval_3_pale_chase"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(bodyOf(makeDeviceAuthorizationRequest(
                      accountService(), test.onSteamDeck, test.platform, environment::game_ids::grimoval3, test.token)),
            test.expected);
    }
    // The device code is escaped like any other value, but the colons of the grant type are
    // expected as they stand.
    const http::HttpRequest poll = makeDeviceTokenRequest(accountService(), "code&x=1+2");
    EXPECT_EQ(bodyOf(poll),
        "client_id=60819043817756601&device_code=code%26x%3D1%2B2"
        "&grant_type=urn:ietf:params:oauth:grant-type:device_code");
    EXPECT_EQ(http::urlText(poll), "https://accounts.zel.example/realms/vhz/protocol/openid-connect/token");
}

TEST(JwtPayload, isReadFromTheSecondPartInEitherPaddingAndNothingElseCounts)
{
    // The payload is chosen for its bytes: the quote before the tildes and the first two tildes
    // (0x22 0x7E 0x7E) form one base64 group. Its last six bits are 111110, or 62, which is "-" in
    // the url alphabet and "+" in the plain one. A decoder that knows only the plain alphabet
    // would fail here.
    const std::string payload = ScriptedAccountService::jwt(R"({"sub":"7","n":"~~~?"})");
    EXPECT_NE(payload.find_first_of("-_"), std::string::npos) << "the case needs the url alphabet";
    const auto plain = decodeJwtPayload(payload);
    ASSERT_TRUE(plain.hasValue());
    EXPECT_EQ(plain.value().getValue<std::string>("n"), "~~~?");

    // "{"a":1}" is 7 bytes: its base64 has one "=" of padding.
    EXPECT_TRUE(decodeJwtPayload("h.eyJhIjoxfQ==.s").hasValue());
    EXPECT_TRUE(decodeJwtPayload("h.eyJhIjoxfQ.s").hasValue());
    // Among these are a text without dots, one with two parts instead of three, one with
    // characters outside base64, one with only empty parts and the empty string. Each has to give
    // an empty Optional, not an exception.
    for (const char* notJwt : {"legacy-refresh-8e2f7a9c", "h.eyJhIjoxfQ", "h.!!!.s", "h.WzEsMl0.s", "..", ""}) {
        EXPECT_FALSE(decodeJwtPayload(notJwt).hasValue()) << notJwt;
    }
}

TEST(TokenResponse, givesTheTokensAndTheUserOfTheIdToken)
{
    // The user fields come from this token, not from the answer around it. The subject is text,
    // "4242", and has to become the number 4242.
    const std::string idToken
        = ScriptedAccountService::jwt(R"({"sub":"4242","email":"wren@example.com","preferred_username":"Wren"})");
    Poco::JSON::Object answer;
    answer.set("access_token", "access");
    answer.set("refresh_token", "refresh");
    answer.set("expires_in", 300);
    answer.set("id_token", idToken);
    SignInResult result;
    parseTokenResponse(answer, result);
    EXPECT_EQ(result.accessToken, "access");
    EXPECT_EQ(result.refreshToken, "refresh");
    EXPECT_EQ(result.expiresIn, 300U);
    EXPECT_EQ(result.userId, 4242U);
    EXPECT_EQ(result.userName, "Wren");
    EXPECT_EQ(result.email, "wren@example.com");
    // Nothing in this answer names a session, so the field stays empty.
    EXPECT_FALSE(result.sessionId.hasValue());

    struct Broken {
        const char* name;
        std::function<void(Poco::JSON::Object&)> change;
        std::string message;
    };
    // Each message is a fragment to be found in the error text: mostly the name of the missing or
    // unusable field, so that the error tells which one it was.
    const std::vector<Broken> broken = {
        {"no access token", [](auto& object) { object.remove("access_token"); }, "access_token"},
        {"no id token", [](auto& object) { object.remove("id_token"); }, "id_token"},
        {"id token no JWT", [](auto& object) { object.set("id_token", "opaque"); },
            "Extracted payload from id token is empty."},
        {"no e-mail",
            [](auto& object) {
                object.set("id_token", ScriptedAccountService::jwt(R"({"sub":"1","preferred_username":"W"})"));
            },
            "email"},
        {"subject no number",
            [](auto& object) {
                object.set(
                    "id_token", ScriptedAccountService::jwt(R"({"sub":"x","email":"e","preferred_username":"W"})"));
            },
            "sub"},
    };
    for (const Broken& test : broken) {
        // The changes set or remove top-level members only, so working on a copy leaves the answer
        // whole for the next row.
        Poco::JSON::Object copy(answer);
        test.change(copy);
        SignInResult ignored;
        try {
            parseTokenResponse(copy, ignored);
            // ADD_FAILURE lets the loop go on, so one accepted answer does not hide the rows after
            // it.
            ADD_FAILURE() << test.name << " was accepted";
        } catch (const error_handling::TracedError& error) {
            EXPECT_NE(error.message().find(test.message), std::string::npos) << test.name << ": " << error.message();
        }
    }
}

TEST(AccountPlatformName, mapsTheStoresTheServiceKnowsByOtherNames)
{
    // These are the names the device form sends as vhz_platform. Steam and Epic keep a name of
    // their own, while two different platforms fall together as "ea_play", so the mapping cannot
    // be reversed.
    EXPECT_EQ(toAccountPlatformName(platforms::niv), "niv_com");
    EXPECT_EQ(toAccountPlatformName(platforms::origin), "ea_play");
    EXPECT_EQ(toAccountPlatformName(platforms::eaApp), "ea_play");
    EXPECT_EQ(toAccountPlatformName(platforms::steam), "steam");
    EXPECT_EQ(toAccountPlatformName(platforms::epic), "epic");
}

} // namespace
} // namespace zel::authentication::internals
