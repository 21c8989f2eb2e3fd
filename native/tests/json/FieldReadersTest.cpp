/*
 * Checks the readers that take typed values out of Poco JSON objects, and the named sign-in fields
 * built on them. A reader first finds the field and then converts its value, and each step has its
 * own JsonError text naming the field and its context. The tests collect those errors with
 * jsonErrorOf and compare the message and the text of the root exception. Messages quote the JSON
 * they failed on, so one test makes sure that secret members are shortened there.
 */
#include "zel/json/FieldReaders.h"

#include "zel/fundamentals/optional/BadOptionalAccess.h"
#include "zel/json/SignInFields.h"
#include "zel/json/Stringify.h"

#include <QtCore/QString>

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zel::json {
namespace {

// The text has to be a JSON object. For an array, extract would throw Poco's bad-cast exception,
// since the parsed value then holds another pointer type.
Poco::JSON::Object::Ptr parsed(const std::string& text)
{
    return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
}

// The message of the JsonError the action throws, with its root exception.
struct Thrown {
    std::string message;
    std::string root;
};

// Another exception type passes through to gtest. If nothing is thrown, the failure is recorded
// and empty texts are returned, so the caller's comparisons still run.
Thrown jsonErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const JsonError& error) {
        return {error.message(), error.rootException()};
    }
    ADD_FAILURE() << "no JsonError";
    return {};
}

TEST(FieldReaders, presentFieldsAreConvertedToTheAskedType)
{
    // 18446744073709551615 is the largest unsigned 64-bit value and would not fit a signed one,
    // while "small" is a number given as text.
    const auto object
        = parsed(R"({"text":"Zoë","number":18446744073709551615,"small":"42","null":null,"avatar":{"a":1}})");
    // A member that is null counts as present. It is refused only later, when a value is asked of
    // it.
    EXPECT_TRUE(hasField(*object, "null"));
    EXPECT_FALSE(hasField(*object, "absent"));
    EXPECT_NO_THROW(requireField(*object, "null", objectContext));
    EXPECT_EQ(getField<std::string>(*object, "text", objectContext), "Zoë");
    EXPECT_EQ(getField<QString>(*object, "text", objectContext), QString::fromUtf8("Zoë"));
    EXPECT_EQ(getField<std::uint64_t>(*object, "number", objectContext), 18446744073709551615ULL);
    EXPECT_EQ(getField<std::uint32_t>(*object, "small", objectContext), 42U);
    EXPECT_EQ(getObject(object->get("avatar"), "avatar", objectContext).getValue<int>("a"), 1);
}

TEST(FieldReaders, eightBitNumbersAreNumbersOrDigitTextsFrom0To255)
{
    // 0 and 255 are the ends of the range, and 256 and -1 lie just outside. The text "2" has to
    // give the number 2 and not the character code 50, which an eight-bit type could easily
    // produce.
    const auto object = parsed(R"({"low":0,"high":255,"text":"2","over":256,"negative":-1,"word":"two"})");
    EXPECT_EQ(getField<std::uint8_t>(*object, "low", objectContext), 0U);
    EXPECT_EQ(getField<std::uint8_t>(*object, "high", objectContext), 255U);
    EXPECT_EQ(getField<std::uint8_t>(*object, "text", objectContext), 2U);
    for (const char* name : {"over", "negative", "word"}) {
        const Thrown refused = jsonErrorOf([&] { (void)getField<std::uint8_t>(*object, name, objectContext); });
        // rfind with position 0 can match only at the start, so this compares a prefix and leaves
        // the quoted value after the colon unchecked.
        EXPECT_EQ(
            refused.message.rfind(fmt::format("Cannot convert the value '{}' in 'Object' to unsigned char: ", name), 0),
            0U)
            << refused.message;
        // The conversion failed with an exception of its own, whose text is kept as the root.
        EXPECT_FALSE(refused.root.empty()) << name;
    }
}

TEST(FieldReaders, eachFailureNamesFieldContextAndWhatWasFound)
{
    const auto object = parsed(R"({"count":[1,2],"avatar":[3],"tags":{"x":"y"},"null":null,"big":-5})");
    const Poco::Dynamic::Var text = std::string{"plain"};

    // A missing field is noticed by looking it up, not through another exception, so the root
    // stays empty. The message quotes the whole object to show what was there instead.
    const Thrown missing = jsonErrorOf([&] { requireField(*object, "name", "Profile"); });
    EXPECT_EQ(missing.message, "Failed to locate JSON field 'name'. Profile: " + stringify(*object));
    EXPECT_TRUE(missing.root.empty());

    // -5 is a valid JSON number but has no unsigned form, so it is refused rather than wrapped
    // round to a huge value.
    const Thrown notConvertible = jsonErrorOf([&] { (void)getField<std::uint64_t>(*object, "big", "Limits"); });
    EXPECT_EQ(notConvertible.message, "Cannot convert the value 'big' in 'Limits' to unsigned long: -5");
    EXPECT_FALSE(notConvertible.root.empty());

    // Null is not turned into an empty QString; it is refused like any other value that cannot be
    // converted.
    const Thrown nullValue = jsonErrorOf([&] { (void)convertField<QString>(object->get("null"), "null", "Object"); });
    EXPECT_EQ(nullValue.message, "Cannot convert the value 'null' in 'Object' to QString: null");

    const Thrown notAnObject = jsonErrorOf([&] { (void)getObject(object->get("avatar"), "avatar", objectContext); });
    EXPECT_EQ(notAnObject.message,
        "The value 'avatar' in 'Object' is not an object: " + Poco::Dynamic::Var::toString(object->get("avatar")));
    EXPECT_FALSE(notAnObject.root.empty());

    // The value comes straight from a Var and not out of a parsed object. As a string it appears
    // in quotes in the message.
    const Thrown notAnArray = jsonErrorOf([&] { (void)getArray(text, "tags", "Header"); });
    EXPECT_EQ(notAnArray.message, "The value 'tags' in 'Header' is not an array: \"plain\"");

    // An empty value is not an object either; it holds no pointer at all.
    const Thrown empty = jsonErrorOf([&] { (void)getObject(Poco::Dynamic::Var{}, "avatar", objectContext); });
    EXPECT_EQ(empty.message, "The value 'avatar' in 'Object' is not an object: null");
}

TEST(FieldReaders, stringFieldsTakeOnlyJsonStrings)
{
    // getStringField is the strict reader: it refuses the number 7, which getField turns into the
    // text "7" without complaint.
    const auto object = parsed(R"({"text":"Zoë","number":7,"flag":true,"null":null,"list":["a"]})");
    EXPECT_EQ(getStringField(*object, "text", "Epic manifest"), "Zoë");
    EXPECT_EQ(getField<std::string>(*object, "number", "Epic manifest"), "7") << "the lenient reader converts";

    // "shown" is how the message ends. Arrays are printed over several lines, so for the list only
    // its last element and the closing bracket are compared.
    const struct {
        const char* name;
        const char* shown;
    } refused[] = {{"number", "7"}, {"flag", "true"}, {"null", "null"}, {"list", "\"a\"\n]"}};
    for (const auto& row : refused) {
        const Thrown thrown = jsonErrorOf([&] { (void)getStringField(*object, row.name, "Epic manifest"); });
        // The name of the target type follows this prefix and is left out of the comparison.
        EXPECT_EQ(
            thrown.message.rfind(fmt::format("Cannot convert the value '{}' in 'Epic manifest' to ", row.name), 0), 0U)
            << thrown.message;
        EXPECT_TRUE(thrown.message.ends_with(row.shown)) << thrown.message;
    }
    const Thrown missing = jsonErrorOf([&] { (void)getStringField(*object, "absent", "Epic manifest"); });
    EXPECT_EQ(missing.message.rfind("Failed to locate JSON field 'absent'. Epic manifest: ", 0), 0U) << missing.message;
}

TEST(FieldReaders, aNullPointerIsABadOptionalAccess)
{
    // The Var does hold the right pointer type, so the check for an object passes. The null
    // pointer inside is found only afterwards and is reported as BadOptionalAccess, so a handler
    // for JsonError alone does not cover it.
    EXPECT_THROW((void)getObject(Poco::Dynamic::Var(Poco::JSON::Object::Ptr{}), "avatar", objectContext),
        fundamentals::BadOptionalAccess);
    EXPECT_THROW((void)getArray(Poco::Dynamic::Var(Poco::JSON::Array::Ptr{}), "tags", objectContext),
        fundamentals::BadOptionalAccess);
}

TEST(FieldReaders, messagesShortenTheValuesOfSecretMembers)
{
    // Long runs of one letter make the search reliable: a shortened token holds a shorter run, so
    // the full one can be found only if the token was printed whole.
    const std::string accessToken(200, 'A');
    const std::string refreshToken(100, 'R');
    const auto answer = parsed(R"({"access_token":")" + accessToken + R"(","refresh_token":")" + refreshToken
        + R"(","expires_in":3600,"profile":{"email":"someone@example.org","name":"Someone"}})");

    // "user_id" is missing from the answer, which makes the error quote the whole object, secrets
    // included.
    const Thrown missing = jsonErrorOf([&] { (void)sign_in_fields::userId.read(*answer); });
    EXPECT_EQ(missing.message.find(accessToken), std::string::npos) << missing.message;
    EXPECT_EQ(missing.message.find(refreshToken), std::string::npos) << missing.message;
    // The e-mail address lies one level down, in "profile", so this covers members of nested
    // objects.
    EXPECT_EQ(missing.message.find("someone@example.org"), std::string::npos) << missing.message;
    // Everything else is as it was, and the message still reads as the missing-field text.
    EXPECT_EQ(missing.message.rfind("Failed to locate JSON field 'user_id'. Object: {", 0), 0U) << missing.message;
    EXPECT_NE(missing.message.find(R"("expires_in":3600)"), std::string::npos) << missing.message;
    EXPECT_NE(missing.message.find(R"("name":"Someone")"), std::string::npos) << missing.message;
    // The cut token keeps its first characters followed by "...", so a reader can still tell which
    // value was meant.
    EXPECT_NE(missing.message.find(R"("access_token":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA...)"), std::string::npos)
        << missing.message;
    // The object itself is left alone.
    EXPECT_EQ(answer->getValue<std::string>("access_token"), accessToken);

    // A secret where an object was expected is not shown whole either.
    const Thrown notAnObject
        = jsonErrorOf([&] { (void)getObject(answer->get("access_token"), "access_token", "Object"); });
    EXPECT_EQ(notAnObject.message.find(accessToken), std::string::npos) << notAnObject.message;
    EXPECT_EQ(notAnObject.message.rfind("The value 'access_token' in 'Object' is not an object: \"AAAA", 0), 0U)
        << notAnObject.message;
}

TEST(SignInFields, readTheirFieldsAsTheirTypes)
{
    // "user_id" comes as the text "12" and is still read as a number. The line break inside the
    // raw string lies between two members, where JSON allows white space.
    const auto tokens = parsed(R"({"access_token":"a","refresh_token":"r","expires_in":7200,"user_id":"12",
        "session_id":"s","id_token":"i"})");
    EXPECT_EQ(sign_in_fields::accessToken.read(*tokens), "a");
    EXPECT_EQ(sign_in_fields::refreshToken.read(*tokens), "r");
    EXPECT_EQ(sign_in_fields::expiresIn.read(*tokens), 7200U);
    EXPECT_EQ(sign_in_fields::userId.read(*tokens), 12U);
    EXPECT_EQ(sign_in_fields::sessionId.read(*tokens), "s");
    EXPECT_EQ(sign_in_fields::idToken.read(*tokens), "i");

    const auto device = parsed(R"({"device_code":"d","verification_uri_complete":"https://x/?c=1","user_code":"U",
        "verification_uri":"https://x/","expires_in":600,"interval":5})");
    EXPECT_EQ(sign_in_fields::deviceCode.read(*device), "d");
    EXPECT_EQ(sign_in_fields::verificationUriComplete.read(*device), "https://x/?c=1");
    EXPECT_EQ(sign_in_fields::userCode.read(*device), "U");
    EXPECT_EQ(sign_in_fields::verificationUri.read(*device), "https://x/");
    // The device answer uses the same member name, "expires_in", as the token answer, but has a
    // field object of its own.
    EXPECT_EQ(sign_in_fields::deviceCodeExpiresIn.read(*device), 600U);
    EXPECT_EQ(sign_in_fields::pollInterval.read(*device), 5);

    const auto user = parsed(R"({"username":"u","email":"e","avatar":{"medium":"m","medium_2x":"m2"},
        "preferred_username":"p","sub":77,"error":"invalid_grant"})");
    EXPECT_EQ(sign_in_fields::username.read(*user), "u");
    EXPECT_EQ(sign_in_fields::email.read(*user), "e");
    EXPECT_EQ(sign_in_fields::preferredUsername.read(*user), "p");
    EXPECT_EQ(sign_in_fields::subject.read(*user), 77U);
    EXPECT_EQ(sign_in_fields::error.read(*user), "invalid_grant");
    // The two picture fields belong to the inner object, so they are read from the avatar and not
    // from the user.
    const Poco::JSON::Object avatar = sign_in_fields::avatar.read(*user);
    EXPECT_EQ(sign_in_fields::avatarMedium.read(avatar), "m");
    EXPECT_EQ(sign_in_fields::avatarMedium2x.read(avatar), "m2");
}

TEST(SignInFields, tagsAreOptionalButMustBeTexts)
{
    // An absent member and a null one both mean that there are no tags, and neither is an error.
    EXPECT_TRUE(sign_in_fields::readTags(*parsed("{}")).empty());
    EXPECT_TRUE(sign_in_fields::readTags(*parsed(R"({"tags":null})")).empty());
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ(
        sign_in_fields::readTags(*parsed(R"({"tags":["beta","staff"]})")), (std::vector<std::string>{"beta", "staff"}));

    EXPECT_EQ(jsonErrorOf([] { (void)sign_in_fields::readTags(*parsed(R"({"tags":"beta"})")); }).message,
        "The value 'tags' in 'Object' is not an array: \"beta\"");
    // An element has no name, so the message shows '' and the context 'Array'. The type is spelled
    // the way libstdc++ names its string, which ties this comparison to that library.
    EXPECT_EQ(jsonErrorOf([] { (void)sign_in_fields::readTags(*parsed(R"({"tags":[null]})")); }).message,
        "Cannot convert the value '' in 'Array' to "
            + std::string("std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >")
            + ": null");
}

} // namespace
} // namespace zel::json
