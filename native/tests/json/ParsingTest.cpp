/*
 * Checks how JSON text becomes a Poco object through tryParseObject, which fills a pointer and
 * returns a bool, and parseObject, which returns an optional result. Good input has to pass
 * without a log line; bad input has to give no object and one error line for each call.
 */
#include "zel/json/Parsing.h"

#include "zel/json/Stringify.h"

#include "tests/support/common/DefaultLoggerCapture.h"

#include <QtCore/QByteArray>

#include <gtest/gtest.h>

#include <string>

namespace zel::json {
namespace {

class ParsingTest : public ::testing::Test {
protected:
    test_support::DefaultLoggerCapture log;
};

TEST_F(ParsingTest, anObjectIsParsedWithItsKeysSorted)
{
    const auto object = parseObject(std::string{R"({"b":1,"a":{"d":null,"c":[true]}})"});
    ASSERT_TRUE(object.hasValue());
    EXPECT_EQ(stringify(object.value()), R"({"a":{"c":[true],"d":null},"b":1})");

    const auto fromBytes = parseObject(QByteArray(R"({"x":"y"})"));
    ASSERT_TRUE(fromBytes.hasValue());
    EXPECT_EQ(fromBytes.value().getValue<std::string>("x"), "y");
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ParsingTest, escapedNullBytesInsideStringsAreKept)
{
    Poco::JSON::Object::Ptr object;
    ASSERT_TRUE(tryParseObject(R"({"k":"a\u0000b"})", object));
    EXPECT_EQ(object->getValue<std::string>("k"), std::string("a\0b", 3));
}

TEST_F(ParsingTest, textsThatAreNoObjectGiveNothingAndAnErrorLine)
{
    for (const std::string text : {"", "   ", "[1,2]", "42", "\"text\"", "null", "{\"a\":", "{} trailing"}) {
        test_support::LogCapture capture{"zel-launcher"};
        // Starts non-null, so that the pointer comparison shows a failed parse leaves the caller's
        // object in place.
        Poco::JSON::Object::Ptr object = new Poco::JSON::Object;
        const Poco::JSON::Object* before = object.get();
        EXPECT_FALSE(tryParseObject(text, object)) << text;
        EXPECT_EQ(object.get(), before) << text;
        EXPECT_FALSE(parseObject(text).hasValue()) << text;
        const auto messages = capture.messages();
        // One line from tryParseObject and one from parseObject; the capture is new for each text.
        ASSERT_EQ(messages.size(), 2U) << text;
        EXPECT_EQ(messages[0].getPriority(), Poco::Message::PRIO_ERROR);
        EXPECT_NE(messages[0].getText().find("Reading generic JSON buffer failed. Buffer: "), std::string::npos)
            << messages[0].getText();
    }
}

TEST_F(ParsingTest, aFailedParseLogsOnlyTheLengthAndAShortExcerpt)
{
    const std::string secret(300, 'S');
    // 17 characters up to the opening quote, 300 of the secret and 2 after it make the 319 bytes
    // expected below. The excerpt stops after 32 characters: those 17 and 15 of the secret.
    const std::string text = R"({"access_token":")" + secret + R"(",)";
    EXPECT_FALSE(parseObject(text).hasValue());
    const auto texts = log.texts();
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_EQ(texts[0].find(secret), std::string::npos) << texts[0];
    EXPECT_NE(
        texts[0].find("Buffer: 319 bytes, {\"access_token\":\"" + std::string(15, 'S') + "..."), std::string::npos)
        << texts[0];
}

} // namespace
} // namespace zel::json
