/*
 * Checks the KeyValues parser from the tree it builds to the texts it refuses. An object has a
 * name, attributes in the order of the text, and child objects; a malformed text or one past the
 * limits gives a TracedError and no partial tree. The last test guards the cost of looking up
 * repeated keys.
 */
#include "zel/steam_handling/KeyValues.h"

#include "zel/error_handling/TracedError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::steam_handling {
namespace {

TEST(KeyValuesTest, readsObjectsAttributesAndEscapes)
{
    // The raw string passes backslashes on as written, so the parser sees two in the path and
    // keeps one. The conditions in brackets are skipped without being evaluated: both the $WIN32
    // value and the $LINUX object are kept, whatever the platform.
    const KeyValuesObject root = parseKeyValues(R"(// written by the client
"LibraryFolders"
{
	"contentstatsid"		"-123"
	"0"
	{
		"path"		"C:\\Program Files (x86)\\Steam"
		"label"		"say \"hi\"\tnow"
		"apps" { "10" "100" }
	}
	unquoted_key plain_value [$WIN32]
	"1" [$LINUX] { "path" "/mnt/games" "path" "/mnt/other" }
})");

    EXPECT_EQ(root.name, "LibraryFolders");
    ASSERT_EQ(root.attributes.size(), 2U);
    EXPECT_EQ(*root.attribute("contentstatsid"), "-123");
    EXPECT_EQ(*root.attribute("unquoted_key"), "plain_value");
    ASSERT_EQ(root.children.size(), 2U);
    EXPECT_EQ(*root.children[0].attribute("path"), "C:\\Program Files (x86)\\Steam");
    EXPECT_EQ(*root.children[0].attribute("label"), "say \"hi\"\tnow");
    ASSERT_EQ(root.children[0].children.size(), 1U);
    EXPECT_EQ(root.children[0].children[0].name, "apps");
    // A repeated key keeps its last value.
    EXPECT_EQ(*root.children[1].attribute("path"), "/mnt/other");
    // An absent key gives a null pointer, so a caller has to check before it dereferences.
    EXPECT_EQ(root.children[1].attribute("missing"), nullptr);
}

TEST(KeyValuesTest, anEmptyTextGivesARootWithoutName)
{
    for (const char* text : {"", "  \n\t", "// only a comment"}) {
        const KeyValuesObject root = parseKeyValues(text);
        // A text without content is no error, so callers have to check the root's name themselves.
        EXPECT_EQ(root.name, "") << text;
        EXPECT_TRUE(root.attributes.empty()) << text;
        EXPECT_TRUE(root.children.empty()) << text;
    }
}

TEST(KeyValuesTest, malformedTextsAreErrors)
{
    // Between them these texts have missing braces and quotes, a cut-off escape, a second root, a
    // stray brace, keys without values and an open condition. The last one gives its length of 22
    // because a plain literal would end at the zero byte.
    const std::vector<std::string> texts{
        R"("root")",
        R"("root" {)",
        R"("root" { "key" )",
        R"("root" { "key" "value)",
        R"("root" { "key" "value\)",
        R"("root" { "child" { "a" "b" } )",
        R"("root" { } "second" { })",
        R"("root" { } })",
        R"("root" { "key" } })",
        R"("root" "value")",
        R"({ "key" "value" })",
        R"("root" { "key" [$WIN32 })",
        std::string("\"root\" { \"key\" \"va\0lue", 22),
    };
    for (const std::string& text : texts) {
        EXPECT_THROW((void)parseKeyValues(text), error_handling::TracedError) << text;
    }
}

TEST(KeyValuesTest, nestingAndSizeAreBounded)
{
    // A depth of 2 gives "level" { "level" { } }, so the root counts as the first level.
    auto nested = [](int depth) {
        std::string text;
        for (int level = 0; level < depth; ++level) {
            text += "\"level\" { ";
        }
        for (int level = 0; level < depth; ++level) {
            text += "} ";
        }
        return text;
    };
    // The first number limits the size of the text and the second the depth, so 8 levels just pass
    // and 9 fail.
    const KeyValuesLimits limits{1024, 8};
    EXPECT_NO_THROW((void)parseKeyValues(nested(8), limits));
    EXPECT_THROW((void)parseKeyValues(nested(9), limits), error_handling::TracedError);
    // Far deeper than any stack would take, yet rejected before it is read.
    EXPECT_THROW((void)parseKeyValues(nested(200'000)), error_handling::TracedError);

    // This text is 2019 characters long, which the default limits allow and the limit of 1024 does
    // not.
    const std::string large = "\"root\" { \"key\" \"" + std::string(2000, 'x') + "\" }";
    EXPECT_NO_THROW((void)parseKeyValues(large));
    try {
        (void)parseKeyValues(large, limits);
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_NE(error.message().find("1024"), std::string::npos) << error.message();
    }
}

// 80 000 keys in one object: checking each against all earlier ones took minutes; with one
// look-up per key this test ends within the time of any other.
TEST(KeyValuesTest, manyKeysInOneObjectAreReadInTimeGrowingWithTheText)
{
    constexpr int keyCount = 80'000;
    std::string text = "\"libraryfolders\"\n{\n";
    for (int key = 0; key < keyCount; ++key) {
        text += "\t\"k" + std::to_string(key) + "\"\t\"v" + std::to_string(key) + "\"\n";
    }
    text += "\t\"k7\"\t\"again\"\n}\n";
    // Past the size limit the text would be refused, and the look-ups would never be put to the
    // test.
    ASSERT_LT(text.size(), KeyValuesLimits{}.maximumSize);

    const KeyValuesObject root = parseKeyValues(text);

    // The text has 80,001 entries but only 80,000 keys. The second "k7" replaces the value at
    // index 7 and is not added at the end.
    ASSERT_EQ(root.attributes.size(), static_cast<std::size_t>(keyCount));
    EXPECT_EQ(root.attributes[7], (std::pair<std::string, std::string>{"k7", "again"}));
    EXPECT_EQ(root.attributes.back(), (std::pair<std::string, std::string>{"k79999", "v79999"}));
}

} // namespace
} // namespace zel::steam_handling
