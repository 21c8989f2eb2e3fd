/*
 * Checks how secrets are cut out of text before it is shown, for form bodies, JSON bodies and
 * messages that quote a URL. isSensitiveKey decides by name, and the masking functions shorten the
 * values under such names while leaving the rest readable. A shortened value keeps a few
 * characters at both ends around "...", more for longer values and none for very short ones. A
 * body that cannot be parsed as JSON has no names to go by and is shortened as a whole.
 */
#include "zel/http/internals/ValueMasking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::http::internals {
namespace {

TEST(ValueMaskingTest, onlyWholeSensitiveKeysMatchInAnyLetterCase)
{
    const std::vector<std::string> sensitive = {"authorization", "Authorization", "refresh_token", "Refresh_Token",
        "access_token", "accesstoken", "TOKEN", "_token", "hw_token", "email", "client_secret", "client_id", "password",
        "login", "loginuser", "user_id_token", "code", "login_token",
        // Names the programs send themselves.
        "id_token", "session_id", "device_code", "user_code", "platform_token", "exchange_code", "ticket", "Cookie",
        "Set-Cookie", "client_assertion",
        // Other spellings of the tokens.
        "refreshToken", "accessToken", "idToken", "ID_TOKEN", "auth_token", "Auth_Token"};
    for (const std::string& key : sensitive) {
        EXPECT_TRUE(isSensitiveKey(key)) << key;
    }
    // A key has to match as a whole: "tokens" and "x-token" contain a sensitive word and still do
    // not count. A trailing blank, or a hyphen in place of an underscore, is enough to make it a
    // different key.
    const std::vector<std::string> plain = {"x-token", "tokens", "accesstokens", "user-agent", "", "code ",
        "grant_type", "refresh-token", "set_cookie", "username", "idtokens", "token_type"};
    for (const std::string& key : plain) {
        EXPECT_FALSE(isSensitiveKey(key)) << key;
    }
}

TEST(ValueMaskingTest, sensitiveFormFieldsAreShortenedAndTheRestStaysAsItWas)
{
    struct Case {
        std::string body;
        std::string masked;
    };
    // The length of the value sets how much stays: "correct-horse" (13) keeps two characters at
    // each end, "123456" (6) keeps one, and "abc" keeps none. "pass%77ord" is decoded for the
    // decision but written back encoded, and "client+id" decodes to a blank, so it is not
    // "client_id". Only the first "=" splits a field, which makes "one=two" a single value.
    const std::vector<Case> cases = {
        {"username=alice%40example.com&password=correct-horse&grant_type=password",
            "username=alice%40example.com&password=co...se&grant_type=password"},
        {"refresh_token=abc", "refresh_token=..."},
        // The name as the server reads it decides.
        {"pass%77ord=hunter22&client+id=1", "pass%77ord=hu...22&client+id=1"},
        {"&&code=123456&plain&=x&", "&&code=1...6&plain&=x&"},
        {"a=b=c&token=one=two", "a=b=c&token=o...o"},
        // The device login's own name for the store's token.
        {"client_id=1&vhz_platform_token=ey1234567890&vhz_platform_token_type=steam",
            "client_id=...&vhz_platform_token=ey...90&vhz_platform_token_type=steam"},
        {"", ""},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(maskedFormFields(each.body), each.masked) << each.body;
    }
}

TEST(ValueMaskingTest, sensitiveJsonMembersAreShortenedAtAnyDepth)
{
    // The sample puts secrets at the top level, in a nested object and inside an array, together
    // with values that are not strings.
    const std::string body = R"({"user":"alice","password":"correct-horse",)"
                             R"("session":{"id_token":"eyJhbGciOiJIUzI1NiJ9.payload.signature","expires":3600},)"
                             R"("devices":[{"code":987654,"name":"pad"},{"ticket":{"a":1}}],"login":null})";
    // A masked number or object turns into a string: 987654 becomes "9...4", and the ticket object
    // is shortened from its JSON text, {"a":1}, to "{...}". The null under "login" stays null, and
    // unmasked members keep their type.
    EXPECT_EQ(maskedJsonText(body),
        R"({"user":"alice","password":"co...se","session":{"id_token":"eyJhbGci...ignature","expires":3600},)"
        R"("devices":[{"code":"9...4","name":"pad"},{"ticket":"{...}"}],"login":null})");
}

TEST(ValueMaskingTest, aBodyThatIsNotJsonIsShortenedWhole)
{
    // The text breaks off before its closing brace, so the parser finds no members to mask. Its 49
    // characters are cut to the first eight and the last eight.
    const std::string broken = R"({"access_token":"0123456789abcdefghij", truncated)";
    const std::string masked = maskedJsonText(broken);
    EXPECT_EQ(masked.find("0123456789abcdefghij"), std::string::npos);
    EXPECT_EQ(masked, "{\"access...runcated");
}

TEST(ValueMaskingTest, queriesQuotedInAMessageLoseTheirSecrets)
{
    const std::string secret = "e7a20142022473c162feeb1d6b70a5c9b84c2cee5343125af6da2ac4cadc5702";
    // The URL sits in the middle of a sentence. Masking has to stop at the blank after the query,
    // or the server's reply at the end would be lost.
    const std::string message = "Error transferring https://auth.example.com/token?client_secret=" + secret
        + "&grant_type=refresh_token&refresh_token=abcdefghijklmnopqrstuvwx - server replied: Bad Request";
    const std::string masked = maskedQueriesInText(message);
    EXPECT_EQ(masked.find(secret), std::string::npos) << masked;
    EXPECT_EQ(masked.find("abcdefghijklmnopqrstuvwx"), std::string::npos) << masked;
    EXPECT_NE(masked.find("&grant_type=refresh_token&refresh_token="), std::string::npos) << masked;
    EXPECT_TRUE(masked.starts_with("Error transferring https://auth.example.com/token?client_secret=e7a2"));
    EXPECT_TRUE(masked.ends_with(" - server replied: Bad Request"));

    // A query without sensitive names is left alone, and so is a question mark that belongs to the
    // sentence.
    EXPECT_EQ(maskedQueriesInText("Is it 'https://x/?a=1' or not?"), "Is it 'https://x/?a=1' or not?");
    EXPECT_EQ(maskedQueriesInText("no address here"), "no address here");
    EXPECT_EQ(maskedQueriesInText(""), "");
}

TEST(ValueMaskingTest, jsonContentTypesAreRecognisedWithParameters)
{
    EXPECT_TRUE(isJsonContentType("application/json"));
    // Letter case is ignored, and a parameter such as the charset does not take part in the
    // comparison.
    EXPECT_TRUE(isJsonContentType("Application/JSON; charset=utf-8"));
    EXPECT_FALSE(isJsonContentType("text/html"));
    EXPECT_FALSE(isJsonContentType("application/x-www-form-urlencoded"));
    EXPECT_FALSE(isJsonContentType(""));
}

} // namespace
} // namespace zel::http::internals
