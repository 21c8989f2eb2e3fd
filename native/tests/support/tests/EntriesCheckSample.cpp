// Tests that do nothing, of each kind GoogleTest lists in its own way (plain, value-parameterized,
// typed), for the test of cmake/CheckTestEntries.cmake.

#include <gtest/gtest.h>

namespace {

TEST(Plain, first) { }

TEST(Plain, second) { }

class Numbered : public ::testing::TestWithParam<int> { };

TEST_P(Numbered, value) { }

INSTANTIATE_TEST_SUITE_P(Small, Numbered, ::testing::Values(1, 2));

template <typename T>
class Typed : public ::testing::Test {
};

using TypedTypes = ::testing::Types<int, char>;
TYPED_TEST_SUITE(Typed, TypedTypes);

TYPED_TEST(Typed, size) { }

} // namespace
