/*
 * Checks when an installation gets a platform token extractor, which is what smart login needs.
 * The instance id is turned into a number, and its remainder modulo 1000 is held against the
 * threshold of the platform; the user's switch admits an installation whatever the threshold says.
 * Some tests pass the number and the switch directly, others go through the factory, which takes
 * both from the settings file. The thresholds belong to the whole process, so the fixture clears
 * them before and after a test. Log lines are checked as well, because a missing extractor alone
 * does not tell its reason.
 */
#include "zel/launcher/SmartLogin.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/platform/FakeSteamSdk.h"
#include "tests/support/settings_locks/DoorRefusal.h"
#include "zel/configuration/LauncherComponentConfiguration.h"
#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/json/Parsing.h"
#include "zel/niv_sdk/NivSdk.h"
#include "zel/settings/LauncherSettings.h"

#include <QtCore/QObject>
#include <QtCore/QSettings>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zel::launcher {
namespace {

// Sets the process-wide thresholds as a fetch of the launcher's component configuration would.
void fetchThresholds(const std::string& platformsJson)
{
    // The argument is pasted in as it stands, so it has to be the text of a whole JSON object,
    // such as {"epic": 540}.
    const auto document
        = json::parseObject(R"({"version": "1.0.0", "content": {"smartLoginPlatforms": )" + platformsJson + "}}");
    // A failure here leaves only this helper, before the update. The test that called it goes on
    // with the thresholds it had.
    ASSERT_TRUE(document.hasValue());
    configuration::launcherComponentConfiguration().update(document.value());
}

// A fetched document without thresholds leaves them absent.
void forgetThresholds()
{
    const auto document = json::parseObject(std::string(R"({"version": "1.0.0"})"));
    configuration::launcherComponentConfiguration().update(document.value());
}

class SmartLoginTest : public ::testing::Test {
protected:
    SmartLoginTest()
    {
        // Steam starts out complete, so a test that wants a fault has to take an interface away.
        // The third flag is the user interface.
        m_steam.setInterfacesPresent(true, true, true, true);
        forgetThresholds();
    }
    // Keeps a test's thresholds from reaching whatever runs next in the same process.
    ~SmartLoginTest() override { forgetThresholds(); }

    // The extractor's platform, or "none".
    std::string extractorFor(bool smartLoginEnabled, std::uint32_t number, const std::string& platform)
    {
        // Only the switch, the number and the platform vary between calls. The rest comes from the
        // fixture.
        const auto extractor = makePlatformTokenExtractor(
            smartLoginEnabled, number, platform, QStringLiteral("vantor3104"), m_parent, m_nivSdk, m_steam);
        // A null pointer becomes "none", so that the tables can hold both outcomes as plain text.
        return extractor ? extractor->platform().value() : "none";
    }

    test_support::DefaultLoggerCapture m_log;
    QObject m_parent;
    // Stays empty in these tests. The niv rows of the threshold table get their extractor even so.
    fundamentals::Optional<niv_sdk::SdkHolder> m_nivSdk;
    ::platform::steam_sdk::FakeSteamSdk m_steam;
};

TEST_F(SmartLoginTest, theInstallationsNumberIsTheCrc32OfItsInstanceId)
{
    // The standard check value of CRC-32, then fixed ids as an independent implementation gives them.
    EXPECT_EQ(instanceNumber(QStringLiteral("123456789")), 0xCBF43926U);
    // An empty id has no bytes to run over, and the CRC-32 of no input is 0.
    EXPECT_EQ(instanceNumber(QString()), 0U);
    EXPECT_EQ(instanceNumber(QStringLiteral("3f0c2d9e-7a41-4b8e-9d55-0c1f6e2a8b17")), 1063887541U);
    // UTF-8 bytes, not UTF-16.
    EXPECT_EQ(instanceNumber(QStringLiteral("Zel-\u00e9t\u00e9")), 3970554409U);
}

// A threshold of 0 admits no number, not even one with remainder 0, and 1000 admits them all. In
// between, the remainder modulo 1000 may be at most the threshold: with 1 for epic, 4001 leaves 1
// and is admitted, while 1002 leaves 2 and is not.
TEST_F(SmartLoginTest, theThresholdAdmitsTheInstallationsUpToItsValue)
{
    fetchThresholds(R"({"steam": 0, "epic": 1, "niv": 999, "test": 1000, "eaApp": 1000})");
    struct Case {
        const char* platform;
        std::uint32_t number;
        bool smartLoginEnabled;
        const char* expected;
    };
    const Case cases[] = {
        {"steam", 0, false, "none"},
        // The user switch overrides a threshold of 0.
        {"steam", 0, true, "steam"},
        {"epic", 1000, false, "epic"},
        {"epic", 4001, false, "epic"},
        {"epic", 1002, false, "none"},
        {"epic", 0xFFFFFFFFU, false, "none"}, // 4294967295 % 1000 = 295
        {"niv", 998, false, "niv"},
        {"niv", 999, false, "niv"},
        {"niv", 1063887541U, false, "niv"},
        // Not in the map: only the user switch.
        {"origin", 0, false, "none"},
        // No extractor exists for these stores, whatever the switches.
        {"test", 0, true, "none"},
        {"eaApp", 0, false, "none"},
        {"xboxone", 0, true, "none"},
        {"generic", 5, true, "none"},
        {"unknown", 5, true, "none"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.platform) + " " + std::to_string(testCase.number)
            + (testCase.smartLoginEnabled ? " with the switch" : ""));
        EXPECT_EQ(extractorFor(testCase.smartLoginEnabled, testCase.number, testCase.platform), testCase.expected);
    }
    // The three lines stand for the three ways a threshold decides: by comparing the number, by
    // refusing at 0 and by admitting at 1000.
    EXPECT_TRUE(m_log.contains("Smart Login is 'enabled' for instanceIdAsUint32 '4001' due to set smartLoginThreshold "
                               "'1'."));
    EXPECT_TRUE(m_log.contains("Smart Login is disabled due to set smartLogin threshold=0."));
    EXPECT_TRUE(m_log.contains("Smart Login is enabled due to set smartLogin threshold=1000."));
}

TEST_F(SmartLoginTest, withoutThresholdsOnlyTheUserSwitchEnablesIt)
{
    EXPECT_EQ(extractorFor(false, 0, "steam"), "none");
    EXPECT_TRUE(m_log.contains("No PlatformTokenExtractor for steam."));
    // Has to be checked before the next call, which does log this line, because the capture keeps
    // everything from the test.
    EXPECT_FALSE(m_log.contains("smartLogin threshold parameter is not available"));

    EXPECT_EQ(extractorFor(true, 0, "steam"), "steam");
    EXPECT_TRUE(m_log.contains("smartLogin threshold parameter is not available, so assuming as disabled."));
    EXPECT_TRUE(m_log.contains("SteamTokenExtractor created."));
}

TEST_F(SmartLoginTest, aSteamWithoutItsUserInterfaceGivesNoExtractor)
{
    m_steam.setInterfacesPresent(true, true, false, true);
    // The user switch is on, so the missing interface is the only reason left for getting no
    // extractor.
    EXPECT_EQ(extractorFor(true, 0, "steam"), "none");
    EXPECT_TRUE(m_log.contains("No PlatformTokenExtractor. Error: "));
}

TEST_F(SmartLoginTest, theFactoryReadsTheSettingsAndTheThresholdsAtEachCall)
{
    test_support::TemporaryFolder folder;
    const QString configFolder = QString::fromStdString(folder.path());
    // Its number modulo 1000 is 541.
    {
        // The block ends the settings object, so the id is written and the file let go before the
        // factory opens it.
        settings::EndingSettings settings = settings::openLauncherSettings(configFolder);
        settings->setValue(settings::instanceIdKey, QStringLiteral("3f0c2d9e-7a41-4b8e-9d55-0c1f6e2a8b17"));
    }
    // Made once, before a threshold or the switch is set. The changing answers below are only
    // possible if each call reads both again.
    const PlatformTokenExtractorFactory factory = makePlatformTokenExtractorFactory(
        configFolder, "epic", QStringLiteral("vantor3104"), m_parent, m_nivSdk, m_steam);

    // The remainder 541 lies just above 540 and is refused. With 541 it equals the threshold and
    // is admitted.
    fetchThresholds(R"({"epic": 540})");
    EXPECT_EQ(factory(), nullptr);
    fetchThresholds(R"({"epic": 541})");
    EXPECT_NE(factory(), nullptr);
    fetchThresholds(R"({"epic": 0})");
    EXPECT_EQ(factory(), nullptr);
    {
        // The threshold of 0 from above still holds, so the extractor that follows is due to the
        // switch alone.
        settings::EndingSettings settings = settings::openLauncherSettings(configFolder);
        settings->setValue(settings::smartLoginEnabledKey, true);
    }
    EXPECT_NE(factory(), nullptr);
}

// The authenticator asks for the extractor from its worker thread while another thread's object
// of launcher.ini may hold a change that waits for another writer's lock: the factory then gives
// none, with its line, and throws nothing.
TEST_F(SmartLoginTest, whereTheDoorRefusesTheSettingsTheFactoryGivesNoExtractorWithItsLine)
{
    test_support::TemporaryFolder folder;
    const QString configFolder = QString::fromStdString(folder.path());
    // The first function prepares the settings and returns the path of the file to be refused. The
    // second makes its checks under the refusal.
    test_support::runWhereTheDoorRefuses(
        [&configFolder] {
            // The settings object is a temporary and ends with this statement, so the change is
            // not left pending in it.
            settings::openLauncherSettings(configFolder)->setValue(settings::smartLoginEnabledKey, true);
            // Switched on, so that only the refusal keeps the extractor away.
            return (configFolder + QStringLiteral("/launcher.ini")).toStdString();
        },
        [this, &configFolder] {
            const PlatformTokenExtractorFactory factory = makePlatformTokenExtractorFactory(
                configFolder, "epic", QStringLiteral("vantor3104"), m_parent, m_nivSdk, m_steam);
            EXPECT_EQ(factory(), nullptr);
            EXPECT_TRUE(
                m_log.contains("No PlatformTokenExtractor. Error: Failed performing an operation upon the file '"
                    + configFolder.toStdString() + "/launcher.ini'."));
        });
}

} // namespace
} // namespace zel::launcher
