/*
 * Checks the shape of the build time and version only: regex_match must cover the whole text, but
 * a month of 99 would still pass.
 */
#include "zel/service_library/BuildInformation.h"

#include <gtest/gtest.h>

#include <regex>

namespace zel::service_library {
namespace {

TEST(BuildInformation, theBuildTimeIsDateAndTime)
{
    EXPECT_TRUE(std::regex_match(applicationBuildTime(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << applicationBuildTime();
}

TEST(BuildInformation, theVersionIsAFourPartText)
{
    EXPECT_TRUE(std::regex_match(fmt::format("{}", applicationVersion()), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
}

} // namespace
} // namespace zel::service_library
