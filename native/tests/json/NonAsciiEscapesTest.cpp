#include "zel/json/NonAsciiEscapes.h"

#include "zel/json/JsonFiles.h"

#include "tests/support/common/FileSystemTestFixture.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zel::json {
namespace {

using namespace std::string_literals;

// The bytes as hexadecimal, so that a failure shows what the text held.
std::string bytesOf(const std::string& text)
{
    static constexpr const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        out += digits[byte >> 4U];
        out += digits[byte & 0xFU];
        out += ' ';
    }
    return out;
}

// What writeFile puts into a file for the object.
std::string writtenText(const Poco::JSON::Object& object)
{
    std::ostringstream rendered;
    object.stringify(rendered, 5, 5);
    return escapeNonAscii(rendered.str());
}

bool isPureAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char character) {
        const auto byte = static_cast<unsigned char>(character);
        return byte == '\n' || (byte >= 32 && byte <= 126);
    });
}

// An object that holds the text as a key and, at every depth, as a value, as the records do.
Poco::JSON::Object holding(const std::string& text)
{
    Poco::JSON::Object object;
    object.set("text", text);
    object.set(text, "key");
    Poco::JSON::Array::Ptr pair = new Poco::JSON::Array;
    pair->add(text);
    pair->add("/after");
    Poco::JSON::Object::Ptr nested = new Poco::JSON::Object;
    nested->set("path", text);
    Poco::JSON::Array::Ptr list = new Poco::JSON::Array;
    list->add(pair);
    list->add(nested);
    object.set("list", list);
    return object;
}

// Empty when the object read back holds the text everywhere holding put it; otherwise what differs.
std::string differenceFrom(const Poco::JSON::Object& read, const std::string& text)
{
    if (!read.has("text") || read.getValue<std::string>("text") != text) {
        return "the value";
    }
    if (!read.has(text) || read.getValue<std::string>(text) != "key" || read.size() != 3) {
        return "the key";
    }
    const auto list = read.getArray("list");
    if (list.isNull() || list->size() != 2 || list->getArray(0).isNull() || list->getObject(1).isNull()) {
        return "the list";
    }
    if (list->getArray(0)->getElement<std::string>(0) != text
        || list->getArray(0)->getElement<std::string>(1) != "/after") {
        return "the pair";
    }
    if (list->getObject(1)->getValue<std::string>("path") != text) {
        return "the nested object";
    }
    return {};
}

TEST(EscapeNonAscii, escapesEveryCodePointOutsidePrintableAsciiButLineFeedAndTab)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain ~text!", "plain ~text!"},
        {"line\nand\ttab", "line\nand\ttab"},
        {"\xc3\xa9", "\\u00E9"},
        {"\xe2\x82\xac", "\\u20AC"},
        {"\xef\xbf\xbf", "\\uFFFF"},
        {"\xf0\x9f\x98\x80", "\\uD83D\\uDE00"},
        {"\xf4\x8f\xbf\xbf", "\\uDBFF\\uDFFF"},
        {"\0"s, "\\u0000"},
        {"\x01\r\x1f\x7f", "\\u0001\\u000D\\u001F\\u007F"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(escapeNonAscii(text), escaped) << bytesOf(text);
    }
}

TEST(EscapeNonAscii, carriesEveryByteOutsideValidUtf8AsALoneLowSurrogate)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"\x80", "\\uDC80"},
        {"\xc3"
         "A",
            "\\uDCC3A"},
        // A Latin-1 one half after a digit, as in an install folder "2½".
        {"2\xbd", "2\\uDCBD"},
        // The escapes the renderer wrote stay whole before a stray continuation byte.
        {"\\\"\xbf", "\\\"\\uDCBF"},
        {"\\\\\x80", "\\\\\\uDC80"},
        {"\\t\x9f", "\\t\\uDC9F"},
        {"\\u0000\x80", "\\u0000\\uDC80"},
        {"\xe2\x82", "\\uDCE2\\uDC82"},
        {"\xe2\x82"
         "x\xe2\x82\xac",
            "\\uDCE2\\uDC82x\\u20AC"},
        // Overlong forms, an encoded surrogate, past U+10FFFF, the old five-byte form.
        {"\xc0\xaf", "\\uDCC0\\uDCAF"},
        {"\xe0\x80\xaf", "\\uDCE0\\uDC80\\uDCAF"},
        {"\xf0\x8f\xbf\xbf", "\\uDCF0\\uDC8F\\uDCBF\\uDCBF"},
        {"\xed\xa0\x80", "\\uDCED\\uDCA0\\uDC80"},
        {"\xf4\x90\x80\x80", "\\uDCF4\\uDC90\\uDC80\\uDC80"},
        {"\xf8\x88\x80\x80\x80", "\\uDCF8\\uDC88\\uDC80\\uDC80\\uDC80"},
        {"\xfe\xff", "\\uDCFE\\uDCFF"},
        {"\xf0\x9f\x98\x80\x80", "\\uD83D\\uDE00\\uDC80"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(escapeNonAscii(text), escaped) << bytesOf(text);
    }
}

TEST(ParseEscapedObject, readsEarlierRecordsAndOtherJsonAsTheParserDoes)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"a": "C:\\ZEL\u00E9\\launcher.exe"})", "C:\\ZEL\xc3\xa9\\launcher.exe"},
        {R"({"a": "\uD83D\uDE00\ud83d\ude00"})", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80"},
        {R"({"a": "x\u0000\u00E9\u0000\u0000y"})", "x\0\xc3\xa9\0\0y"s},
        {R"({"a": "\u00e9\u0080\u00ff"})", "\xc3\xa9\xc2\x80\xc3\xbf"},
        // An escaped backslash before what looks like a carried byte is text.
        {R"({"a": "\\uDC80\\u0000"})", "\\uDC80\\u0000"},
        {R"({"a": "\"\/\b\f\n\r\t"})", "\"/\b\f\n\r\t"},
        {"{\"a\": \"raw \xc3\xa9\"}", "raw \xc3\xa9"},
    };
    for (const auto& [text, value] : cases) {
        const auto object = parseEscapedObject(text);
        ASSERT_FALSE(object.isNull()) << text;
        EXPECT_EQ(bytesOf(object->getValue<std::string>("a")), bytesOf(value)) << text;
    }
    // A key keeps a NUL, which the parser alone would cut it at.
    const auto withNul = parseEscapedObject(R"({"a\u0000b": 1})");
    EXPECT_TRUE(withNul->has("a\0b"s));
    for (const std::string broken :
        {R"({"a": "\uD800"})", R"({"a": "\uD800\u0041"})", "{\"a\": \"\x80\"}", R"({"a": "\x"})", "[1]", ""}) {
        EXPECT_THROW((void)parseEscapedObject(broken), Poco::Exception) << broken;
    }
}

// Generated texts of the bytes a file path can hold and of those it cannot (NUL), weighted
// towards what breaks escaping: NUL, quotes, backslashes, control characters, stray continuation
// bytes, cut-off, overlong and surrogate sequences, valid multi-byte UTF-8, and texts that look
// like the escapes themselves.
class GeneratedTexts {
public:
    explicit GeneratedTexts(std::uint32_t seed)
        : m_random(seed)
    {
    }

    std::string next()
    {
        static const std::vector<std::string> pieces{"\0"s, "\"", "\\", "\t", "\n", "\r", "\x01", "\x1f", "\x7f", "/",
            "a", "Z", "~", " ", "\x80", "\xbf", "\xbd", "\xc3", "\xe2\x82", "\xf0\x9f\x98", "\xc0\x80", "\xe0\x80\x80",
            "\xf0\x80\x80\x80", "\xed\xa0\x80", "\xed\xbf\xbf", "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80", "\xfe",
            "\xff", "\xc3\xa9", "\xc2\x80", "\xc3\xbf", "\xe2\x82\xac", "\xef\xbf\xbf", "\xf0\x9f\x98\x80",
            "\xf4\x8f\xbf\xbf", "\\u", "\\uDC80", "\\u0000", "\\\\", "\\\"", "\\uD83D"};
        std::uniform_int_distribution<std::size_t> length(0, 24);
        std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
        std::uniform_int_distribution<int> anyByte(0, 255);
        std::bernoulli_distribution rawByte(0.3);
        std::string text;
        for (std::size_t count = length(m_random); count > 0; --count) {
            if (rawByte(m_random)) {
                text += static_cast<char>(anyByte(m_random));
            } else {
                text += pieces[piece(m_random)];
            }
        }
        return text;
    }

private:
    std::mt19937 m_random;
};

TEST(ParseEscapedObject, readsBackEveryByteSequenceThatEscapeNonAsciiWrote)
{
    GeneratedTexts texts(20261215);
    for (int run = 0; run < 3000; ++run) {
        const std::string text = texts.next();
        const std::string written = writtenText(holding(text));
        ASSERT_TRUE(isPureAscii(written)) << bytesOf(text);
        Poco::JSON::Object::Ptr read;
        try {
            read = parseEscapedObject(written);
        } catch (const Poco::Exception& exception) {
            FAIL() << bytesOf(text) << "does not read back: " << exception.displayText() << "\n" << written;
        }
        ASSERT_EQ(differenceFrom(*read, text), "") << bytesOf(text) << "\n" << written;
    }
}

class EscapedFilesTest : public test_support::FileSystemTest { };

TEST_F(EscapedFilesTest, aFileWrittenReadsBackByteForByte)
{
    const std::vector<std::string> paths{
        "/opt/ZEL 2\xbd/ZELlauncher",
        "/opt/ZEL 2\xc2\xbd/ZELlauncher",
        "/home/zo\xeb/a \"quoted\" \\name\\\t\x01/\x80\xbf",
        "/a\0b\\u0000\\uDC80\xed\xa0\x80\xc0\xaf"s,
        "",
    };
    for (const std::string& path : paths) {
        const std::string file = folder.filePath("record.json");
        ASSERT_TRUE(writeFile(holding(path), file, true)) << bytesOf(path);
        Poco::JSON::Object::Ptr read;
        ASSERT_TRUE(readObjectFromFile(read, file)) << bytesOf(path);
        EXPECT_EQ(differenceFrom(*read, path), "") << bytesOf(path);
    }
    EXPECT_TRUE(defaultLog.texts().empty());
}

} // namespace
} // namespace zel::json
