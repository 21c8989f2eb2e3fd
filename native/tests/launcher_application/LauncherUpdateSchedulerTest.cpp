#include "zel/launcher_application/LauncherUpdateScheduler.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/StillSystemClock.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/fake_updater/FakeUpdater.h"
#include "tests/support/platform/FakeConnectionState.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/process_launching/ExecutableSuffix.h"
#include "zel/service_library/BuildInformation.h"
#include "zel/updater_settings/SelfUpdateSettings.h"

#include <QtCore/QFile>
#include <QtCore/QSettings>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zel::launcher_application {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;
using testing::ElementsAre;

// The name carries the platform's executable suffix, because the recorded program path is compared
// in full.
const std::string updaterFileName = "ZELupdater" + std::string(process_launching::executableSuffix);

// Lets a test start a cycle from its own thread.
class TestScheduler : public LauncherUpdateScheduler {
public:
    using LauncherUpdateScheduler::LauncherUpdateScheduler;
    using UpdateScheduler::launchUpdater;
};

// Member order matters here: the record path needs the folder, the variable needs the path, and
// the replaced connection refers to the fake one. Destruction runs the other way round, so the
// variable and the replacement are gone before the things they point to.
class LauncherUpdateSchedulerTest : public testing::Test {
protected:
    LauncherUpdateSchedulerTest()
    {
        m_connection.setAnswer({true, platform::connection_state::INTERNET_CONNECTION_LAN, 0});
        std::filesystem::remove_all(m_dataFolder);
        test_support::installFakeUpdater(m_dataFolder + "/" + updaterFileName);
        // The staging run that follows a successful prefetch starts this copy, not the one in the
        // data folder.
        test_support::installFakeUpdater(m_dataFolder + "/prefetch/desktop-zel-updater/" + updaterFileName);
    }

    [[nodiscard]] std::vector<test_support::FakeUpdaterRun> runs() const
    {
        return test_support::readFakeUpdaterRuns(m_record);
    }

    // Reads the file in one piece. A file that can't be opened gives an empty string, not an
    // error.
    [[nodiscard]] static std::string fileText(const QString& path)
    {
        std::ifstream file(path.toStdString());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    test_support::DefaultLoggerCapture m_log;
    test_support::TemporaryFolder m_folder;
    const std::string m_dataFolder = environment::launcherDataDirectory().toStdString();
    const std::string m_version = service_library::applicationVersion().toString(true);
    const std::string m_record = m_folder.filePath("runs.txt");
    test_support::ScopedEnvironmentVariable m_recordVariable{test_support::fakeUpdaterRecordVariable, m_record};
    platform::connection_state::FakeConnectionState m_connection;
    platform::connection_state::ReplacedConnectionState m_replacedConnection{m_connection};
    test_support::StillSystemClock m_clock;
};

TEST_F(LauncherUpdateSchedulerTest, theFirstCheckIsOneSecondAfterStartUnlessTheLastCheckIsRecent)
{
    struct Case {
        const char* what;
        std::chrono::seconds sinceLastCheck;
        std::chrono::seconds expectedDelay;
    };
    // The expected delay is the rest of the 3600 s interval, at least 1 s: after 600 s it is 3600
    // - 600 = 3000, and after 3600 s or more nothing is left, so 1. A last check in the future
    // would give 4200 by that sum, but is treated as overdue and also gives 1.
    const Case cases[] = {
        {"ten minutes ago", 600s, 3000s},
        {"just now", 0s, 3600s},
        {"an interval ago", 3600s, 1s},
        {"a day ago", 86400s, 1s},
        {"in the future", -600s, 1s},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        test_support::DefaultLoggerCapture log;
        // A negative sinceLastCheck puts the last check ahead of the clock: -600 s becomes 600 s
        // from now.
        const TestScheduler scheduler(m_clock.now() - testCase.sinceLastCheck, QString(), m_clock);
        EXPECT_TRUE(log.contains("Self-update check delay is " + std::to_string(testCase.expectedDelay.count())
            + " seconds, check interval is 3600 seconds."));
    }
    // Never checked: "lastUpdateCheck" 0.
    test_support::DefaultLoggerCapture log;
    // A default time point is the epoch, so far more than one interval has passed.
    const TestScheduler scheduler(system_clock::time_point(), QString(), m_clock);
    EXPECT_TRUE(log.contains("Self-update check delay is 1 seconds"));
}

TEST_F(LauncherUpdateSchedulerTest, everyUpdaterStartHasTheSessionArgumentFirstAndTheOptionsInNameOrder)
{
    // The prefetch succeeds; the staging run of the prefetched copy finds an update.
    const test_support::ScopedEnvironmentVariable normalExit(
        test_support::fakeUpdaterStrategyExitPrefix + "BackgroundNormal", "1");
    // Built 600 s after the last check, so its own timer gets 3000 s and can't start a second
    // cycle during the test.
    TestScheduler scheduler(m_clock.now() - 600s, QStringLiteral("--updater-session-identifier=s-42"), m_clock);
    // The direct connection runs the lambda inside the emit, so the count can be read after
    // launchUpdater without an event loop.
    std::atomic<int> available{0};
    QObject::connect(
        &scheduler, &updater_metadata::UpdateScheduler::updateAvailable, &scheduler, [&available] { ++available; },
        Qt::DirectConnection);
    // Past the interval now, while the timer still waits its 3000 s.
    m_clock.advance(4000s);
    // One call covers the whole cycle on this thread: the prefetch run, then the staging run of
    // the prefetched copy.
    scheduler.launchUpdater(updater_metadata::UpdateStrategy::BackgroundPrefetch);

    const auto recorded = runs();
    ASSERT_EQ(recorded.size(), 2U);
    // After the session argument the options stand in alphabetical order. Both runs get the data
    // folder as update path, even the one started from the prefetch folder, so only the strategy
    // differs.
    const auto options = [this](const std::string& strategy) {
        // No quotation marks: each option is one argument of its own.
        return std::vector<std::string>{"--updater-session-identifier=s-42", "/clientUpdatePath=" + m_dataFolder,
            "/noElevationRequired", "/previousClientVersion=" + m_version, "/redistUpdatePath=" + m_dataFolder,
            "/silent", "/updateClient", "/updateRedist", "/updateStrategy=" + strategy};
    };
    EXPECT_EQ(recorded[0].directory, m_dataFolder);
    EXPECT_EQ(recorded[0].program, m_dataFolder + "/" + updaterFileName);
    EXPECT_EQ(recorded[0].arguments, options("BackgroundPrefetch"));
    const std::string prefetched = m_dataFolder + "/prefetch/desktop-zel-updater";
    EXPECT_EQ(recorded[1].directory, prefetched);
    EXPECT_EQ(recorded[1].program, prefetched + "/" + updaterFileName);
    EXPECT_EQ(recorded[1].arguments, options("BackgroundNormal"));
    EXPECT_EQ(available.load(), 1);
}

TEST_F(LauncherUpdateSchedulerTest, withoutASessionTheOptionsComeFirst)
{
    TestScheduler scheduler(m_clock.now() - 600s, QString(), m_clock);
    m_clock.advance(4000s);
    // With exit code 3 from the prefetch the cycle ends there, so one run is recorded instead of
    // two.
    const test_support::ScopedEnvironmentVariable exit(test_support::fakeUpdaterExitVariable, "3");
    scheduler.launchUpdater(updater_metadata::UpdateStrategy::BackgroundPrefetch);
    const auto recorded = runs();
    ASSERT_EQ(recorded.size(), 1U);
    // Calling front() on an empty vector is undefined, so the test stops here if nothing was
    // passed.
    ASSERT_FALSE(recorded[0].arguments.empty());
    EXPECT_EQ(recorded[0].arguments.front(), "/clientUpdatePath=" + m_dataFolder);
}

TEST_F(LauncherUpdateSchedulerTest, theStubIsWrittenBeforeTheFirstCheckAndNeverChangedAfterwards)
{
    const QString path = updater_settings::selfUpdateSettingsPath(environment::launcherConfigDirectory());
    // A file left from before would count as existing settings, and no stub would be written.
    QFile::remove(path);
    TestScheduler scheduler(m_clock.now(), QString(), m_clock);

    // Emitting the signal by hand triggers the work done before a check without starting an
    // updater.
    emit scheduler.aboutToCheck();
    {
        QSettings settings(path, QSettings::IniFormat);
        for (const QString& component :
            {QStringLiteral("desktop-zel-launcher"), QStringLiteral("desktop-zel-updater")}) {
            SCOPED_TRACE(component.toStdString());
            EXPECT_EQ(settings.value("mount-point-" + component + "/channel").toString(), "master");
            EXPECT_EQ(settings.value("mount-point-" + component + "/version").toString().toStdString(), m_version);
        }
    }
    EXPECT_TRUE(m_log.contains("Updater settings do not exist. Creating a stub for version '" + m_version + "'."));

    // The updater keeps the file from here on.
    {
        // QSettings writes pending changes when it is destroyed, so the inner scope makes sure
        // that the new version is in the file before it is read as text.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("mount-point-desktop-zel-launcher/version", "9.9.9.9");
    }
    const std::string before = fileText(path);
    emit scheduler.aboutToCheck();
    // The whole text is compared, so even a rewrite with equal values in another layout would be
    // noticed.
    EXPECT_EQ(fileText(path), before);
    // The path comes from the launcher's configuration directory and not from m_folder, so the
    // file is removed by hand.
    QFile::remove(path);
}

} // namespace
} // namespace zel::launcher_application
