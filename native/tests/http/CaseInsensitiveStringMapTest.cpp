/*
 * Checks a string map that ignores letter case when comparing keys but keeps each key as written
 * and allows duplicates, and the URL query text made from it, plain or masked.
 */
#include "zel/http/CaseInsensitiveStringMap.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zel::http {
namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

Items itemsOf(const CaseInsensitiveStringMap& map)
{
    return Items(map.begin(), map.end());
}

TEST(CaseInsensitiveStringMapTest, keysEqualIgnoringCaseStayInTheOrderTheyWereAdded)
{
    CaseInsensitiveStringMap headers;
    headers.add("X-Trace", "1");
    headers.add("accept", "text/html");
    headers.add("x-trace", "2");
    headers.add("X-TRACE", "3");
    EXPECT_EQ(itemsOf(headers), (Items{{"accept", "text/html"}, {"X-Trace", "1"}, {"x-trace", "2"}, {"X-TRACE", "3"}}));
    // With several entries under one key, value() gives the one added first.
    EXPECT_EQ(headers.value("x-TRACE").value(), "1");
    EXPECT_EQ(headers.values("X-trace"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(headers.contains("ACCEPT"));
    EXPECT_FALSE(headers.value("Accept-Encoding").hasValue());
}

TEST(CaseInsensitiveStringMapTest, replaceRemovesEveryLetterCaseOfTheKey)
{
    CaseInsensitiveStringMap headers{{"Authorization", "old"}, {"AUTHORIZATION", "older"}, {"Accept", "*/*"}};
    // Both old spellings go, and the new entry takes the spelling passed here.
    headers.replace("authorization", "Bearer new");
    EXPECT_EQ(itemsOf(headers), (Items{{"Accept", "*/*"}, {"authorization", "Bearer new"}}));
    // The result is the number of entries removed, 0 for an absent key.
    EXPECT_EQ(headers.remove("ACCEPT"), 1U);
    EXPECT_EQ(headers.remove("Accept"), 0U);
    EXPECT_EQ(headers.size(), 1U);
}

TEST(CaseInsensitiveStringMapTest, theQueryIsWrittenInKeyOrderIgnoringCase)
{
    struct Case {
        Items added;
        std::string text;
    };
    // An empty map gives no question mark at all. An empty value drops the equals sign, while an
    // empty key keeps it.
    const std::vector<Case> cases = {
        {{}, ""},
        {{{"b", "2"}, {"A", "1"}}, "?A=1&b=2"},
        {{{"a", "1"}, {"a", "2"}}, "?a=1&a=2"},
        {{{"flag", ""}, {"x", "y"}}, "?flag&x=y"},
        {{{"", "value"}}, "?=value"},
    };
    for (const Case& each : cases) {
        CaseInsensitiveStringMap query;
        for (const auto& [key, value] : each.added) {
            query.add(key, value);
        }
        EXPECT_EQ(queryText(query), each.text);
        EXPECT_EQ(fmt::format("{}", query), each.text);
    }
}

TEST(CaseInsensitiveStringMapTest, theMaskedQueryShortensSensitiveValuesOnly)
{
    // Both values are the same, so the key alone decides: code keeps its first and last four
    // characters, state stays whole.
    const CaseInsensitiveStringMap query{{"code", "0123456789abcdef"}, {"state", "0123456789abcdef"}};
    EXPECT_EQ(fmt::format("{:o}", query), "?code=0123...cdef&state=0123456789abcdef");
    EXPECT_EQ(maskedQueryText(query), "?code=0123...cdef&state=0123456789abcdef");
    // The runtime wrapper moves the format check from compile time to run time, where the unknown
    // specifier throws.
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:x}"), query), fmt::format_error);
}

} // namespace
} // namespace zel::http
