#include "zel/system_environment/UserCountry.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "zel/logging/LoggerConfiguration.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zel::system_environment {
namespace {

using test_support::ScopedEnvironmentVariable;

TEST(UserCountryTest, answersTheThreeLetterCodeOfTheLocalesCountry)
{
    const ScopedEnvironmentVariable all("LC_ALL", std::nullopt);
    const ScopedEnvironmentVariable address("LC_ADDRESS", "pl_PL.UTF-8");
    EXPECT_EQ(userCountry(), fundamentals::Optional<std::string>("POL"));
}

TEST(UserCountryTest, aSystemWithoutANationAnswersEmpty)
{
    logging::setDefaultLoggerName("zel-launcher");
    const ScopedEnvironmentVariable all("LC_ALL", "C.UTF-8");
    const test_support::LogCapture capture("zel-launcher");
    EXPECT_EQ(userCountry(), fundamentals::Optional<std::string>());
    EXPECT_TRUE(capture.contains("Failed to get location information, error code '61'."));
}

} // namespace
} // namespace zel::system_environment
