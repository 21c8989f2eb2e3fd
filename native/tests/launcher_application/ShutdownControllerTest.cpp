#include "zel/launcher_application/ShutdownController.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/fake_updater/FakeUpdater.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/launcher_application/LauncherUpdateScheduler.h"
#include "zel/problem_reports/NetworkAccessManager.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/process_launching/ExecutableSuffix.h"
#include "zel/scheduling/OperationExecutor.h"
#include "zel/service_library/BuildInformation.h"
#include "zel/settings/LauncherSettings.h"
#include "zel/updater_metadata/LaunchingUpdaterFailedReport.h"

#include <QtCore/QSettings>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::launcher_application {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// The platform's suffix is part of the name, because the Ready run is compared by its full program
// path.
const std::string updaterFile = "ZELupdater" + std::string(process_launching::executableSuffix);

// The single shots the controller starts, fired when a test says so: the quit delay is read off
// the recorded duration instead of waited for.
struct RecordedSingleShots {
    // The arguments of one request for a timer. The function is kept unrun until a test calls it.
    struct Shot {
        std::chrono::milliseconds duration;
        QObject* context;
        std::function<void()> function;
    };
    std::vector<Shot> shots;

    // Gives the controller a timer that only takes notes. The lambda holds this object's address,
    // so the recorder has to outlive the controller and stay where it is.
    ShutdownController::SingleShot recorder()
    {
        return [this](std::chrono::milliseconds duration, QObject* context, std::function<void()> function) {
            shots.push_back({duration, context, std::move(function)});
        };
    }
};

class ShutdownControllerTest : public testing::Test {
protected:
    // A controller with the quit delay, its single shots recorded and its shutdownInitiated counted.
    std::unique_ptr<ShutdownController> makeController(std::chrono::seconds quitDelay)
    {
        // The controller uses the fixture's recorder and clock. Tests keep it in a local variable,
        // so it is destroyed before both.
        auto controller = std::make_unique<ShutdownController>(quitDelay, nullptr, m_shots.recorder(), m_clock);
        // Counts into a member, so the number adds up over all controllers of one test unless it
        // is set back.
        QObject::connect(controller.get(), &ShutdownController::shutdownInitiated, [this] { ++m_shutdowns; });
        return controller;
    }

    // Sends the launch metric at once with the outcome, keeping the record it was given.
    GameLaunchParts launchParts(const std::string& launcherPlatform, bool headless, bool metricSent = true)
    {
        GameLaunchParts parts;
        // Points into the fixture, which owns the settings; the parts must not be used after it.
        parts.settings = &*m_settings;
        // This id becomes a level of the settings key that lastPlayed() reads.
        parts.userId = [] { return std::uint64_t{4711}; };
        // metricSent is captured by value, because the function is called after launchParts has
        // returned.
        parts.sendGameLaunched = [this, metricSent](std::function<launcher_metrics::GameLaunchedData()> collect,
                                     std::function<void(bool)> completion) {
            m_records.push_back(collect());
            // The completion runs inside the send call, so the log line about the metric is there
            // when onGameLaunchSuccess returns.
            completion(metricSent);
        };
        parts.modsEnabled = true;
        parts.launcherPlatform = launcherPlatform;
        parts.headless = headless;
        return parts;
    }

    // Reads the entry of user 4711 for the game. A missing entry gives an empty string, which the
    // tests use as "nothing recorded".
    [[nodiscard]] QString lastPlayed(const QString& gameId)
    {
        return m_settings->value(settings::executablesLastPlayedKey + "/4711/" + gameId).toString();
    }

    test_support::DefaultLoggerCapture m_log;
    test_support::FakeSteadyClock m_clock;
    test_support::TemporaryFolder m_folder;
    // QSettings can't be copied or moved, so it is built in place. It needs the folder above it
    // for its path, and it is destroyed first, while its file can still be written.
    std::optional<QSettings> m_settings{
        std::in_place, QString::fromStdString(m_folder.filePath("launcher.ini")), QSettings::IniFormat};
    RecordedSingleShots m_shots;
    std::vector<launcher_metrics::GameLaunchedData> m_records;
    int m_shutdowns = 0;
};

TEST_F(ShutdownControllerTest, theQuitAfterALaunchWaitsForThePlatformsDelay)
{
    struct Case {
        const char* platform;
        bool headless;
        std::chrono::seconds quitDelay;
        std::chrono::seconds expected;
    };
    // The rows show the precedence. Epic gives 45 s whether the quit delay is 0 or 120; next, a
    // headless launcher gives 30 s instead of its 5; the configured delay counts only when neither
    // applies, as with niv and 120 s.
    const Case cases[] = {
        // The Epic launcher needs the time to see the game start, whatever else is set.
        {"epic", false, 5s, 45s},
        {"epic", true, 0s, 45s},
        {"epic", false, 120s, 45s},
        {"steam", true, 5s, 30s},
        {"niv", true, 0s, 30s},
        {"steam", false, 5s, 5s},
        {"niv", false, 120s, 120s},
        {"eaApp", false, 0s, 0s},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.platform) + (testCase.headless ? " headless" : "") + " with quit delay "
            + std::to_string(testCase.quitDelay.count()));
        // The recorder and the counter belong to the fixture and would carry over from the row
        // before.
        m_shots.shots.clear();
        m_shutdowns = 0;
        const auto controller = makeController(testCase.quitDelay);
        // The launcher's platform in the parts decides. The platform argument after it is steam in
        // every row, also in those that expect the 45 s of epic.
        controller->onGameLaunchSuccess(launchParts(testCase.platform, testCase.headless),
            fundamentals::platforms::steam, environment::ZelGameId("vantor3104"),
            configuration::ExecutableDescription("Standard"));

        ASSERT_EQ(m_shots.shots.size(), 1U);
        EXPECT_EQ(m_shots.shots[0].duration, testCase.expected);
        // A Qt single shot is dropped when its context object is destroyed, so passing the
        // controller keeps the function from running after its end.
        EXPECT_EQ(m_shots.shots[0].context, controller.get());
        // The launch alone must not start the shutdown; only the fired shot may.
        EXPECT_EQ(m_shutdowns, 0);
        // Stands for the end of the delay.
        m_shots.shots[0].function();
        EXPECT_EQ(m_shutdowns, 1);
        EXPECT_TRUE(m_log.contains("Received shutdown request, will initiate shutdown in "
            + std::to_string(testCase.expected.count()) + " seconds."));
    }
}

// A test of the whole program keeps a headless launcher longer; nothing else changes.
TEST_F(ShutdownControllerTest, theHeadlessDelayIsTheVariablesWholeSecondsUpToAnHour)
{
    struct Case {
        const char* value;
        const char* platform;
        bool headless;
        std::chrono::seconds expected;
    };
    // Whole numbers from 1 to 3600 are taken. 3601, 0, -5 and "later" fall back to the usual 30 s
    // instead of being cut to the nearest bound. The last two rows show that a valid 600 changes
    // nothing for a launcher with a window (its quit delay of 5 s) or for epic (45 s).
    const Case cases[] = {
        {"600", "steam", true, 600s},
        {"1", "niv", true, 1s},
        {"3600", "steam", true, 3600s},
        {"3601", "steam", true, 30s},
        {"0", "steam", true, 30s},
        {"-5", "steam", true, 30s},
        {"later", "steam", true, 30s},
        {"600", "steam", false, 5s},
        {"600", "epic", true, 45s},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(
            std::string(testCase.value) + " for " + testCase.platform + (testCase.headless ? " headless" : ""));
        // Set before the delay is asked for and undone at the end of each row, so no value leaks
        // into the next.
        const test_support::ScopedEnvironmentVariable variable(
            ShutdownController::headlessQuitDelayVariable, std::string(testCase.value));
        // Asks for the delay directly, without a launch, so no shot is recorded. The 5 s matter
        // only in the row that isn't headless.
        EXPECT_EQ(makeController(5s)->delayAfterGameLaunch(testCase.platform, testCase.headless), testCase.expected);
    }
}

TEST_F(ShutdownControllerTest, aLaunchRecordsTheEditionAndTheMetricAndAMissingOneOnlyQuits)
{
    const auto controller = makeController(5s);
    // The launcher runs under steam while the game is launched through epic, so a mix-up of the
    // two platforms would show in the metric below.
    controller->onGameLaunchSuccess(launchParts("steam", false), fundamentals::platforms::epic,
        environment::ZelGameId("grimoval3"), configuration::ExecutableDescription("Deluxe Edition"));
    EXPECT_EQ(lastPlayed("grimoval3"), "Deluxe Edition");
    ASSERT_EQ(m_records.size(), 1U);
    EXPECT_EQ(m_records[0].gameId, environment::ZelGameId("grimoval3"));
    EXPECT_EQ(m_records[0].platform, "epic");
    // The first half keeps value() from being read when the field is empty.
    EXPECT_TRUE(m_records[0].modsEnabled.hasValue() && m_records[0].modsEnabled.value());
    // The groups are closed again: a later top-level write lands at the top.
    m_settings->setValue("probe", 1);
    EXPECT_TRUE(m_settings->contains("probe"));
    EXPECT_TRUE(m_log.contains("Game launch success metric was successfully sent."));

    // Another game launched without a description, its metric lost: nothing recorded, still a quit.
    controller->onGameLaunchSuccess(
        launchParts("steam", false, false), fundamentals::platforms::steam, environment::ZelGameId("vantor3104"), {});
    // Without a description no entry is written, so the key reads as empty.
    EXPECT_EQ(lastPlayed("vantor3104"), "");
    // The second launch must leave the other game's entry alone.
    EXPECT_EQ(lastPlayed("grimoval3"), "Deluxe Edition");
    // One quit for each launch: a lost metric or a missing description doesn't hold it back.
    EXPECT_EQ(m_shots.shots.size(), 2U);
    // The two spaces after "not" belong to the logged text; the search fails if only one side is
    // changed.
    EXPECT_TRUE(m_log.contains("Game launch success metric was not  successfully sent."));
}

// The quit sequence with recorded steps in place of the application's services.
class QuitSequenceTest : public ShutdownControllerTest {
protected:
    // Builds parts in which each service call notes its name in m_steps, so the order of the quit
    // can be compared as a list. The defaults describe a quit with a staged update and nothing
    // else running; tests change single fields or flags to leave that path.
    QuitParts recordingParts()
    {
        QuitParts parts;
        // The flag is read when the question is asked, not when the parts are built.
        parts.updaterRunning = [this] {
            m_steps.push_back("updater running?");
            return m_updaterRunning;
        };
        parts.otherInstanceRunning = [this] {
            m_steps.push_back("other instance?");
            return m_otherInstance;
        };
        parts.runReadyUpdater = [this](const fundamentals::Optional<std::string>& sessionArgument) {
            // The argument is unwrapped without a check, since these parts always carry a session
            // identifier.
            m_steps.push_back("ready run " + sessionArgument.value());
            // True stands for a successful start and leads to the success message in the log.
            return true;
        };
        parts.updateReady = true;
        // Only the bare identifier is given. The controller has to turn it into the full argument,
        // --updater-session-identifier=session-7.
        parts.sessionIdentifier = "session-7";
        parts.shutDownAuthenticator = [this] { m_steps.push_back("authenticator"); };
        // The executor stays the fixture's own; the quit sequence only shuts it down, which lets a
        // test ask it for another operation afterwards.
        parts.metricsExecutor = &m_metricsExecutor;
        parts.releaseHttpClient = [this] { m_steps.push_back("http client"); };
        return parts;
    }

    scheduling::OperationExecutor m_metricsExecutor{"MetricsManager request executor", 1};
    std::vector<std::string> m_steps;
    bool m_updaterRunning = false;
    bool m_otherInstance = false;
};

TEST_F(QuitSequenceTest, anOrdinaryQuitAppliesTheStagedUpdateThenShutsTheSystemsDown)
{
    const auto controller = makeController(5s);
    controller->runQuitSequence(recordingParts());
    // Both questions have to be answered before the updater may touch any files, and the HTTP
    // client goes last, after the authenticator.
    EXPECT_THAT(m_steps,
        ElementsAre("updater running?", "other instance?", "ready run --updater-session-identifier=session-7",
            "authenticator", "http client"));
    EXPECT_TRUE(m_log.contains("The updater was successfully launched in the ready strategy."));
    // The metrics executor no longer takes operations.
    EXPECT_EQ(
        m_metricsExecutor.schedule<int>(
            "late", [](const fundamentals::AbortSignal&) { return 1; }, [](int&&) {}, [](const std::exception&) {}),
        scheduling::nullUuid);
}

TEST_F(QuitSequenceTest, anImmediateShutdownQuitsAtOnceAndSkipsTheUpdater)
{
    const auto controller = makeController(5s);
    controller->shutDownImmediately();
    EXPECT_EQ(m_shutdowns, 1);
    // No shot was recorded: the signal came straight from the call, not by way of a delay of zero.
    EXPECT_TRUE(m_shots.shots.empty());
    // An immediate shutdown also leaves a lasting mark on the controller, which the quit sequence
    // below obeys.
    EXPECT_FALSE(controller->updaterAllowedOnQuit());

    controller->runQuitSequence(recordingParts());
    // The parts hold a staged update, yet not even the two questions are asked. The other systems
    // are still shut down.
    EXPECT_THAT(m_steps, ElementsAre("authenticator", "http client"));
    EXPECT_TRUE(m_log.contains("Self-updates disabled, skipping."));
}

TEST_F(QuitSequenceTest, theUpdaterIsNotRunWithoutAStagedUpdateOrWhileAnotherLauncherRuns)
{
    const auto controller = makeController(5s);
    QuitParts parts = recordingParts();
    // The questions still come first, as the steps show; the missing update is noticed only after
    // them.
    parts.updateReady = false;
    controller->runQuitSequence(parts);
    EXPECT_THAT(m_steps, ElementsAre("updater running?", "other instance?", "authenticator", "http client"));
    EXPECT_TRUE(m_log.contains("No update is ready to be applied."));

    m_steps.clear();
    // Set before the next quit, with a staged update again, so the other launcher is the only
    // reason left to skip the Ready run.
    m_otherInstance = true;
    controller->runQuitSequence(recordingParts());
    EXPECT_THAT(m_steps, ElementsAre("updater running?", "other instance?", "authenticator", "http client"));
    EXPECT_TRUE(m_log.contains("Detected another running instance. Skipping checking if an update is ready."));

    // A guard that cannot be asked counts as no other launcher; the quit goes on.
    m_steps.clear();
    parts = recordingParts();
    // The replacement throws before it could note a step, so "other instance?" is missing from the
    // list below although it was asked.
    parts.otherInstanceRunning = []() -> bool { throw std::runtime_error("The locks folder cannot be made."); };
    controller->runQuitSequence(parts);
    EXPECT_THAT(m_steps,
        ElementsAre(
            "updater running?", "ready run --updater-session-identifier=session-7", "authenticator", "http client"));
}

TEST_F(QuitSequenceTest, aStrategyRunningPastFiveMinutesDelaysTheQuitThenTheReadyRunStillComes)
{
    // Every look at the clock moves it on a minute: the wait gives up after five of them.
    m_clock.setStepPerRead(1min);
    // This never turns false during the test, so only the clock can end the wait.
    m_updaterRunning = true;
    const auto controller = makeController(5s);
    controller->runQuitSequence(recordingParts());
    EXPECT_TRUE(m_log.contains(
        "There was a timeout while waiting for update strategies to finish. Update might not be applied."));
    // Shows that the updater is asked again and again during the wait, not once before and once
    // after it. The bound is loose, as the exact number depends on how often the clock is read.
    EXPECT_GE(std::count(m_steps.begin(), m_steps.end(), "updater running?"), 5);
    // The timeout gives up on the wait only; the staged update is still tried.
    EXPECT_NE(
        std::find(m_steps.begin(), m_steps.end(), "ready run --updater-session-identifier=session-7"), m_steps.end());
}

// The stand-in updater in the prefetch folder of the launcher's data folder, where the Ready run
// looks for it.
class ReadyRunAtQuitTest : public QuitSequenceTest {
protected:
    // The members, m_prefetched and m_record among them, are ready before this body runs. Only the
    // prefetched copy is installed, so a Ready run that looked elsewhere would find nothing from
    // this fixture.
    ReadyRunAtQuitTest()
    {
        test_support::installFakeUpdater(m_prefetched + "/" + updaterFile);
        std::filesystem::remove(m_record);
    }

    [[nodiscard]] std::vector<test_support::FakeUpdaterRun> runs() const
    {
        return test_support::readFakeUpdaterRuns(m_record);
    }

    const std::string m_dataFolder = environment::launcherDataDirectory().toStdString();
    const std::string m_prefetched = m_dataFolder + "/prefetch/desktop-zel-updater";
    const std::string m_record = m_folder.filePath("runs.txt");
    test_support::ScopedEnvironmentVariable m_recordVariable{test_support::fakeUpdaterRecordVariable, m_record};
};

// Drives the real Ready run through the quit sequence and checks three things for each exit code:
// one start, its exact command line, and which outcome was logged.
TEST_F(ReadyRunAtQuitTest, theReadyRunsLaunchingUpdaterEndIsItsSuccessAndIsNotReported)
{
    struct Case {
        const char* exit;
        bool success;
    };
    // -27 counts as success just as 0 does; -13 stands for the codes that are real failures.
    for (const Case testCase : {Case{"-27", true}, Case{"0", true}, Case{"-13", false}}) {
        SCOPED_TRACE(testCase.exit);
        // Removed for each row, so that the single run expected below is this row's own.
        std::filesystem::remove(m_record);
        const test_support::ScopedEnvironmentVariable exit(test_support::fakeUpdaterExitVariable, testCase.exit);
        test_support::DefaultLoggerCapture log;
        const auto controller = makeController(5s);
        QuitParts parts = recordingParts();
        // Only this step becomes the real function. The others keep recording, so no real service
        // is needed.
        parts.runReadyUpdater = runReadyUpdater;
        controller->runQuitSequence(parts);

        const auto recorded = runs();
        ASSERT_EQ(recorded.size(), 1U);
        EXPECT_EQ(recorded[0].directory, m_prefetched);
        EXPECT_EQ(recorded[0].program, m_prefetched + "/" + updaterFile);
        // The session argument comes first, the options follow in alphabetical order. The update
        // paths name the data folder although the program runs in the prefetch folder.
        EXPECT_THAT(recorded[0].arguments,
            ElementsAre("--updater-session-identifier=session-7", "/clientUpdatePath=" + m_dataFolder,
                "/disableUpdateMessageBox", "/noElevationRequired",
                "/previousClientVersion=" + service_library::applicationVersion().toString(true),
                "/redistUpdatePath=" + m_dataFolder, "/updateClient", "/updateRedist", "/updateStrategy=Ready"));
        // Comparing with the expected flag checks both directions: the right message has to be
        // there and the wrong one has to be absent.
        EXPECT_EQ(log.contains("The updater was successfully launched in the ready strategy."), testCase.success);
        EXPECT_EQ(log.contains("The updater failed to be launched in the ready strategy."), !testCase.success);
        EXPECT_EQ(log.contains("Could not run updater immediately!"), !testCase.success);
    }
}

// The problem-report sender posts on the main thread, which the quit blocks.
class ProblemReportsAtQuitTest : public ShutdownControllerTest {
protected:
    ProblemReportsAtQuitTest()
    {
        // Scripted before the sender is installed, so that no report can arrive at a path without
        // an answer.
        m_server.script("POST", m_eventsPath, {test_support::ScriptedReply::ofStatus(204)});
        const std::string base = m_server.httpUrl("");
        // The sender is shared by the whole process and keeps the function after this constructor
        // has returned, so the address is captured by value.
        problem_reports::ProblemReportSender::install(
            true, [base] { return QString::fromStdString(base); }, "master", "ZELlauncher",
            std::make_unique<problem_reports::internals::QtNetworkAccessManager>(), m_senderClock);
    }
    // Runs before the members are destroyed, so the sender is gone while its server and clock
    // still exist.
    ~ProblemReportsAtQuitTest() override { problem_reports::ProblemReportSender::uninstall(); }

    test_support::TestHttpServer m_server;
    test_support::FakeSteadyClock m_senderClock;
    const std::string m_eventsPath = "/clients/60819043817756601/events";
};

TEST_F(ProblemReportsAtQuitTest, aReportQueuedBeforeTheQuitIsSentBeforeTheWaitEnds)
{
    // This only queues the report. Nothing has to be sent until the wait below.
    ASSERT_TRUE(problem_reports::ProblemReportSender::instance()->scheduleReport(
        updater_metadata::internals::LaunchingUpdaterFailedReport("The updater did not start.", "other")));
    // A real clock: the wait ends by the report, long before its bound.
    const auto controller = std::make_unique<ShutdownController>(0s, nullptr);
    // Called on the main thread, which is also the one that posts. The wait therefore has to keep
    // handling events, or the report could never leave.
    controller->waitForProblemReports();
    EXPECT_EQ(m_server.requestsTo(m_eventsPath).size(), 1U);
    EXPECT_FALSE(m_log.contains("queued problem reports due to timeout"));
}

TEST_F(ProblemReportsAtQuitTest, aReportThatCannotGoOutEndsTheWaitAtItsBound)
{
    // Takes the connection and never answers.
    QTcpServer silent;
    // Without a port given, the system picks a free one; it is read back for the address below.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    // Takes the place of the sender that the fixture installed, so the next report goes to the
    // silent server. The fixture's destructor removes this one too.
    problem_reports::ProblemReportSender::install(
        true, [base] { return base; }, "master", "ZELlauncher",
        std::make_unique<problem_reports::internals::QtNetworkAccessManager>(), m_senderClock);
    ASSERT_TRUE(problem_reports::ProblemReportSender::instance()->scheduleReport(
        updater_metadata::internals::LaunchingUpdaterFailedReport("The updater did not start.", "other")));
    // Each look at the clock moves it on a second; the quit delay of 3 s is the bound.
    m_clock.setStepPerRead(1s);
    // With a bound of 3 s and one second for each look, a few looks reach the end, so the test
    // doesn't sit out the delay in real time.
    const auto controller = makeController(3s);
    controller->waitForProblemReports();
    // The unsent report is given up with this message, and waitForProblemReports returns, so a
    // dead connection can't keep the launcher open.
    EXPECT_TRUE(
        m_log.contains("ZELlauncher will be closed without sending all the queued problem reports due to timeout."));
}

} // namespace
} // namespace zel::launcher_application
