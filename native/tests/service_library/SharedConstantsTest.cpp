/*
 * Pins down constants whose exact texts, order or addresses other code depends on. Texts are
 * compared with literals written out here, so changing a constant fails a test instead of silently
 * breaking what reads it. Two tests use a list position as the enumeration value, which also fixes
 * the order of the enumerators. The last two check that the client paths are built from the common
 * folder and stay the same once found.
 */
#include "zel/service_library/SharedConstants.h"

#include "zel/fundamentals/OperatingSystem.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/service_library/StandardFolders.h"
#include "zel/updater_metadata/UpdateStrategy.h"

#include "tests/support/common/ScopedEnvironmentVariable.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zel::service_library {
namespace {

using fundamentals::OperatingSystem;
using fundamentals::SupportedPlatform;
using updater_metadata::UpdateStrategy;
namespace platforms = fundamentals::platforms;

// Only the texts that other programs read or write: the store client's settings file, what the
// services and the page know, the channel the update host serves and the executables' names.
TEST(SharedConstants, holdTheTextsOtherProgramsRead)
{
    // The comparison is exact, including case: "ZELlauncher" and "zellauncher" would be different
    // texts.
    const std::vector<std::pair<std::string, std::string>> constants{
        {vessaConfigFileName, "config.json"},
        {operatingSystemFamily, "windows"},
        {defaultUpdateChannel, "master"},
        {std::string(launcherProgramName), "ZELlauncher"},
        {std::string(updaterProgramName), "ZELupdater"},
        {platforms::unknown.value(), "unknown"},
        {platforms::generic.value(), "generic"},
        {platforms::test.value(), "test"},
        {platforms::niv.value(), "niv"},
        {platforms::xboxone.value(), "xboxone"},
        {platforms::epic.value(), "epic"},
        {platforms::steam.value(), "steam"},
    };
    for (const auto& [constant, text] : constants) {
        EXPECT_EQ(constant, text);
    }
}

TEST(SharedConstants, platformConstantsEqualPlatformsReadAtRunTime)
{
    for (const auto* platform : {&platforms::unknown, &platforms::generic, &platforms::test, &platforms::niv,
             &platforms::xboxone, &platforms::epic, &platforms::steam}) {
        // A fresh copy of the text, as a platform read from a file or from the page would be.
        const SupportedPlatform readBack{std::string(platform->value().begin(), platform->value().end())};
        EXPECT_EQ(readBack, *platform) << platform->value();
    }
    // A platform that was never set counts as unknown, without a separate empty state.
    EXPECT_EQ(SupportedPlatform{}, platforms::unknown);
}

TEST(SharedConstants, strategiesAreWrittenAsTheirNameConstants)
{
    // The position is the strategy's number: entry 3 is displayError, so casting 3 to
    // UpdateStrategy must give "DisplayError". Pointers are stored instead of copies because the
    // loop also compares addresses.
    const std::vector<std::pair<const std::string*, std::string>> names{{&strategy_names::abandon, "Abandon"},
        {&strategy_names::backgroundNormal, "BackgroundNormal"},
        {&strategy_names::backgroundPrefetch, "BackgroundPrefetch"}, {&strategy_names::displayError, "DisplayError"},
        {&strategy_names::move, "Move"}, {&strategy_names::normal, "Normal"}, {&strategy_names::prefetch, "Prefetch"},
        {&strategy_names::ready, "Ready"}, {&strategy_names::rollback, "Rollback"}};
    for (std::size_t number = 0; number < names.size(); ++number) {
        const auto& [constant, text] = names[number];
        EXPECT_EQ(*constant, text);
        const auto strategy = static_cast<UpdateStrategy>(number);
        EXPECT_EQ(fmt::format("{}", strategy), *constant);
        // The name is the constant itself, not a copy of its text.
        EXPECT_EQ(&updater_metadata::strategyName(strategy), constant);
    }
}

TEST(SharedConstants, operatingSystemsAreWrittenAsTheirIdentifiers)
{
    // Positions are the enumeration's numbers, from 0 for "osx108" through 12 for
    // "osxUnrecognized" to 21 for "unsupported". A system inserted in between shifts the later
    // ones and needs its entry at the same place here. The spelling is not uniform: from Big Sur
    // to Sonoma the identifiers are full names with spaces.
    const std::vector<std::string> identifiers{"osx108", "osx109", "osx1010", "osx1011", "osx1012", "osx1013",
        "osx1014", "osx1015", "macOS Big Sur", "macOS Monterey", "macOS Ventura", "macOS Sonoma", "osxUnrecognized",
        "winxp", "vista", "win7", "win8", "win81", "win10", "win11", "winUnrecognized", "unsupported"};
    for (std::size_t number = 0; number < identifiers.size(); ++number) {
        const auto system = static_cast<OperatingSystem>(number);
        EXPECT_EQ(fundamentals::toString(system), identifiers[number]) << number;
        EXPECT_EQ(fmt::format("{}", system), identifiers[number]) << number;
    }
}

TEST(SharedConstants, clientPathsLieDirectlyInTheCommonFolder)
{
    // The test main points the common data root at a temporary folder before anything runs.
    const std::string common = commonVessaDirectory();
    EXPECT_EQ(vessaCommonDirectoryPath(), common);
    EXPECT_EQ(vessaConfigFilePath(), common + "/config.json");
    EXPECT_EQ(vessaEnvironmentFilePath(), common + "/environment.json");
    EXPECT_EQ(vessaStorageDirectoryPath(), common + "/storage");
    // A common folder ending in a slash would give "//" when joined, and a native Windows path
    // would bring backslashes; neither may reach the finished paths.
    for (const std::string* path :
        {&vessaConfigFilePath(), &vessaEnvironmentFilePath(), &vessaStorageDirectoryPath()}) {
        EXPECT_EQ(path->find("//"), std::string::npos) << *path;
        EXPECT_EQ(path->find('\\'), std::string::npos) << *path;
    }
}

TEST(SharedConstants, clientPathsAreFoundOnceAndKept)
{
    // A copy of the text, taken before the variable changes. Comparing with it would reveal a path
    // rewritten in place, which the address check alone would miss.
    const std::string first = vessaConfigFilePath();
    const std::string* firstAddress = &vessaConfigFilePath();
    // Points the root elsewhere after the first call. A path worked out again would now start with
    // "/elsewhere", so an equal text shows that the first result was kept.
    const test_support::ScopedEnvironmentVariable elsewhere("ALLUSERSPROFILE", "/elsewhere");
    EXPECT_EQ(vessaConfigFilePath(), first);
    EXPECT_EQ(&vessaConfigFilePath(), firstAddress);
}

} // namespace
} // namespace zel::service_library
