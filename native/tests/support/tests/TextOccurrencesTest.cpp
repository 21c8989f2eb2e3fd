#include "tests/support/common/TextOccurrences.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zel::test_support {
namespace {

TEST(TextOccurrences, countsPlacesThatDoNotOverlapAndAnEmptyPartNowhere)
{
    struct Case {
        std::string text;
        std::string part;
        std::size_t expected;
    };
    for (const Case& each : std::vector<Case>{{"one line\none line\n", "one line\n", 2}, {"aaaa", "aa", 2},
             {"aaa", "aa", 1}, {"said once", "said once", 1}, {"", "a", 0}, {"a text", "", 0}, {"", "", 0},
             {"short", "longer than the text", 0}}) {
        EXPECT_EQ(occurrences(each.text, each.part), each.expected) << "'" << each.part << "' in '" << each.text << "'";
    }
}

} // namespace
} // namespace zel::test_support
