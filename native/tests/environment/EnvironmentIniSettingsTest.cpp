/*
 * Writes small INI files into temporary folders and checks what the settings object makes of them:
 * update switch, channel, kept path and the settings it holds open. The first three tests build
 * their own objects from a path and an optional channel override, while the last reads the
 * process-wide instance, whose path follows from XDG_DATA_HOME.
 */
#include "zel/environment/EnvironmentIniSettings.h"

#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace zel::environment {
namespace {

using test_support::TemporaryFolder;

TEST(EnvironmentIniSettings, backgroundUpdatesFollowTheFile)
{
    struct Case {
        const char* label;
        const char* content; // nullptr: no file
        bool expected;
    };
    // Updates are on by default only while the file is absent. Once it exists, the key must stand
    // inside the updates group: updatesEnabled=true outside it gives false, and so does an empty
    // file.
    const std::vector<Case> cases = {
        {"no file", nullptr, true},
        {"enabled", "[updates]\nupdatesEnabled=true\n", true},
        {"disabled", "[updates]\nupdatesEnabled=false\n", false},
        {"zero", "[updates]\nupdatesEnabled=0\n", false},
        {"group without the key", "[updates]\nchannel=beta\n", false},
        {"no groups", "updatesEnabled=true\n", false},
        {"empty file", "", false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.label);
        const TemporaryFolder folder;
        const std::string path = each.content == nullptr ? folder.filePath("environment.ini")
                                                         : folder.writeFile("environment.ini", each.content);
        const EnvironmentIniSettings settings(path, {});
        EXPECT_EQ(settings.updatesEnabled, each.expected);
        EXPECT_EQ(settings.path, path);
    }
}

TEST(EnvironmentIniSettings, theChannelComesFromTheOverridesElseMaster)
{
    const TemporaryFolder folder;
    const std::string path = folder.writeFile("environment.ini", "[updates]\nupdatesEnabled=true\n");
    // Empty braces mean no override; the file itself names no channel in either call.
    EXPECT_EQ(EnvironmentIniSettings(path, {}).updateChannel, "master");
    EXPECT_EQ(EnvironmentIniSettings(path, std::string("beta")).updateChannel, "beta");
}

TEST(EnvironmentIniSettings, theSettingsStayOpenOnTheFileAsUtf8)
{
    const TemporaryFolder folder;
    const std::string path = folder.writeFile("environment.ini", "[updates]\nupdatesEnabled=true\nnote=Grüße\n");
    const EnvironmentIniSettings settings(path, {});
    // The text comes back intact only if the file's bytes are decoded as UTF-8.
    EXPECT_EQ(settings.settings.value(QStringLiteral("updates/note")).toString(), QStringLiteral("Grüße"));
}

TEST(EnvironmentIniSettings, theProcessWideFileLiesInTheConfigurationFolder)
{
    EXPECT_EQ(environmentIniSettings().path,
        std::string(std::getenv("XDG_DATA_HOME")) + "/Programs/Varnholt Zel/ZELlauncher/config/environment.ini");
    EXPECT_TRUE(environmentIniSettings().updatesEnabled);
}

} // namespace
} // namespace zel::environment
