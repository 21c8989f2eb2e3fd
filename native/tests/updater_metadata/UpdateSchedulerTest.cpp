/*
 * Drives the self-update scheduler against a fake updater program and checks what it emits, logs,
 * launches and reports. A cycle is a BackgroundPrefetch run from the launcher folder and, if that
 * ends with 0, a BackgroundNormal run from the prefetch folder; environment variables choose how
 * each run ends. The scheduler's intervals and the report sender follow clocks moved by hand,
 * while the timer follows the real steady clock. Some tests call launchUpdater on their own thread
 * and others let the timer thread do it, so the recorded signals sit behind a mutex. The last
 * tests call runUpdaterImmediately, which needs no scheduler.
 */
#include "zel/updater_metadata/UpdateScheduler.h"

#include "tests/support/common/ChildWatchdog.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/common/ProcessWatch.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/StillSystemClock.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/fake_updater/FakeUpdater.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/platform/FakeConnectionState.h"
#include "zel/commandline/CmdlineOptions.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/json/Parsing.h"
#include "zel/problem_reports/NetworkAccessManager.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/process_launching/ExecutableSuffix.h"
#include "zel/process_launching/ProcessLauncher.h"
#include "zel/scheduling/SleepController.h"
#include "zel/service_library/SharedConstants.h"

#include <QtCore/QDir>
#include <QtCore/QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

namespace zel::updater_metadata {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;
using test_support::FakeUpdaterRun;
using test_support::processEventsUntil;
using test_support::ScopedEnvironmentVariable;
using testing::ElementsAre;
using testing::HasSubstr;

const std::string updaterFile = "ZELupdater" + std::string(process_launching::executableSuffix);
const std::string sessionArgument = "--updater-session-identifier=session-1";

// The launcher's way of starting its updater, in a folder of the test's choosing.
class TestParameters : public UpdaterParameters {
public:
    // The first name passed to the base class is also the last part of the fixture's
    // m_prefetchedFolder, where the second run of a cycle is expected to start. The two have to
    // change together.
    TestParameters(std::string launcherFolder, std::chrono::seconds dueDelay)
        : UpdaterParameters("desktop-zel-updater", updaterFile)
        , m_launcherFolder(std::move(launcherFolder))
        , m_dueDelay(dueDelay)
    {
    }

    // The wait before the first check when that check is already due. A long one keeps the timer
    // out of the way, and 1 s lets it fire during the test.
    [[nodiscard]] std::chrono::seconds dueCheckDelay() const override { return m_dueDelay; }
    [[nodiscard]] std::string prefetchDirectory() const override { return m_launcherFolder + "/prefetch"; }

    // Fills in the folder, the command and the options for one launch. The folder is not final:
    // the BackgroundNormal run and the immediate runs are recorded in the prefetch folder although
    // this method names the launcher folder.
    void prepareLaunch(commandline::CmdlineOptions& options, process_launching::StartInfo& startInfo,
        const UpdateStrategy& strategy) override
    {
        startInfo.elevationMode = process_launching::ElevationMode::DontChange;
        // The tests read the signals and recorded runs as soon as launchUpdater returns, which
        // relies on the launch waiting for the process to end.
        startInfo.wait = true;
        startInfo.initialDirectory = m_launcherFolder;
        startInfo.command = m_launcherFolder + "/" + updaterFile;
        // Neither /silent nor /disableUpdateMessageBox is set here. The first is expected in the
        // scheduler's background runs and the second in an immediate run, so both are added
        // outside this method.
        options.setUpdateClient()
            .setClientUpdatePath(m_launcherFolder)
            .setUpdateRedist()
            .setRedistUpdatePath(m_launcherFolder)
            .setPreviousClientVersion("4.2.0.4")
            .setUpdateStrategy(strategyName(strategy))
            .setNoElevationRequired();
        // Goes straight into the start info and not through the options, which is why the expected
        // argument lists have it in front of the sorted options.
        startInfo.arguments.emplace_back(sessionArgument);
    }

private:
    std::string m_launcherFolder;
    std::chrono::seconds m_dueDelay;
};

// Opens the protected operations for the tests that drive a cycle from their own thread.
class TestScheduler : public UpdateScheduler {
public:
    using UpdateScheduler::launchUpdater;
    using UpdateScheduler::nextCheckTime;
    using UpdateScheduler::UpdateScheduler;
};

// Shared setting for the scheduler tests. The signal recorders and the updates callback of a
// scheduler hold a pointer to the fixture, so the scheduler must go first; each test therefore
// keeps it in a local variable.
class UpdateSchedulerTest : public testing::Test {
protected:
    UpdateSchedulerTest()
    {
        // Starts each test connected through a LAN, because a launch is halted when no Internet
        // access is detected.
        m_connection.setAnswer({true, platform::connection_state::INTERNET_CONNECTION_LAN, 0});
        test_support::installFakeUpdater(m_launcherFolder + "/" + updaterFile);
        // The second copy lies where the BackgroundNormal run is started from, so a cycle can get
        // that far without a prefetch run that really downloads an updater.
        test_support::installFakeUpdater(m_prefetchedFolder + "/" + updaterFile);
    }

    // Runs before the members are destroyed, so the sender is gone before the server it posts to
    // and the clock it was given.
    ~UpdateSchedulerTest() override { problem_reports::ProblemReportSender::uninstall(); }

    // A scheduler whose timer stays quiet unless a test asks for an immediate first check.
    std::unique_ptr<TestScheduler> makeScheduler(
        system_clock::time_point lastCheck, std::chrono::seconds dueDelay = 24h, bool continueUponDeath = true)
    {
        // The scheduler takes ownership of the launcher, and the raw pointer is kept so that a
        // test can emit the launcher's signals. It is valid only as long as this scheduler lives
        // and is replaced by the next call.
        auto launcher = std::make_unique<process_launching::ProcessLauncher>();
        m_launcher = launcher.get();
        // The updates flag is handed over as a callback, so a test can switch it after the
        // scheduler has been built.
        auto scheduler = std::make_unique<TestScheduler>(
            std::make_unique<TestParameters>(m_launcherFolder, dueDelay), std::move(launcher), lastCheck, m_sleep,
            ContinueExecutionUponDeath(continueUponDeath), [this] { return m_updatesEnabled.load(); }, m_clock);
        const std::pair<void (UpdateScheduler::*)(), const char*> emitted[] = {
            {&UpdateScheduler::aboutToCheck, "aboutToCheck"},
            {&UpdateScheduler::updateCheckStarted, "updateCheckStarted"},
            {&UpdateScheduler::updateChecked, "updateChecked"},
            {&UpdateScheduler::updateAvailable, "updateAvailable"},
            {&UpdateScheduler::noUpdateAvailable, "noUpdateAvailable"},
            {&UpdateScheduler::updateCheckFailed, "updateCheckFailed"},
        };
        for (const auto& [signal, name] : emitted) {
            // A direct connection runs the recorder on the emitting thread before the emit
            // returns. Only so do the lists hold the thread that emitted and the running state at
            // that very moment, and no event loop is needed to deliver them.
            QObject::connect(
                scheduler.get(), signal, scheduler.get(),
                [this, name = std::string(name), source = scheduler.get()] {
                    const std::lock_guard lock(m_signalMutex);
                    m_signals.push_back(name);
                    m_runningAtSignal.push_back(source->isUpdaterRunning());
                    m_signalThreads.push_back(std::this_thread::get_id());
                    m_signalArrived.notify_all();
                },
                Qt::DirectConnection);
        }
        return scheduler;
    }

    // The signals so far, and forgets them.
    std::vector<std::string> takeSignals()
    {
        // The three lists grow together, one entry per signal, so they are also emptied together
        // under one lock to keep their indexes matching.
        const std::lock_guard lock(m_signalMutex);
        m_signalThreads.clear();
        m_runningAtSignal.clear();
        return std::exchange(m_signals, {});
    }

    [[nodiscard]] bool waitForSignal(const std::string& name)
    {
        // Succeeds at once if the signal has already been recorded, since the predicate is tested
        // before the first wait, and gives false once the limit has passed. The signal stays in
        // the list, but one already removed by takeSignals is no longer found.
        std::unique_lock lock(m_signalMutex);
        return m_signalArrived.wait_for(lock, test_support::waitLimit,
            [&] { return std::find(m_signals.begin(), m_signals.end(), name) != m_signals.end(); });
    }

    // Points the real report sender at the local server, which answers the events path with 204.
    // It has to be called before the launch whose failure is to be reported, and before
    // reportedReasons, which uses the installed instance.
    void installReportSender()
    {
        m_server.script("POST", m_eventsPath, {test_support::ScriptedReply::ofStatus(204)});
        const std::string base = m_server.httpUrl("");
        problem_reports::ProblemReportSender::install(
            true, [base] { return QString::fromStdString(base); }, "master", "ZELlauncher",
            std::make_unique<problem_reports::internals::QtNetworkAccessManager>(), m_senderClock);
    }

    // The failure reasons of the reports that reached the telemetry service.
    [[nodiscard]] std::vector<std::string> reportedReasons(std::size_t expected)
    {
        // Once the sender has its answer, the server has the whole request.
        EXPECT_TRUE(processEventsUntil([&] {
            // The server keeps its requests for the whole test, so the expected number is a
            // running total and not the number since the last call. Waiting for at least that many
            // lets a surplus report show up in the size of the result.
            return m_server.requestsTo(m_eventsPath).size() >= expected
                && !problem_reports::ProblemReportSender::instance()->hasPendingReports();
        }));
        std::vector<std::string> reasons;
        for (const auto& request : m_server.requestsTo(m_eventsPath)) {
            const auto body = json::parseObject(request.body);
            const auto data = body.value().getObject("data");
            EXPECT_EQ(data->getValue<std::string>("problem_sub_type"), "launching_updater_failed");
            EXPECT_FALSE(data->getValue<std::string>("problematic_path").empty());
            reasons.push_back(data->getValue<std::string>("failure_reason"));
        }
        return reasons;
    }

    // Reads the record file afresh. Runs add up over a test unless it removes the file, so three
    // cycles of two runs give six entries.
    [[nodiscard]] std::vector<FakeUpdaterRun> runs() const { return test_support::readFakeUpdaterRuns(m_record); }

    // The arguments of a background run in the order in which they are recorded: the session
    // argument, then the options sorted by name. Only the strategy differs between the two runs of
    // a cycle.
    [[nodiscard]] std::vector<std::string> expectedArguments(const std::string& strategy) const
    {
        return {sessionArgument, "/clientUpdatePath=" + m_launcherFolder, "/noElevationRequired",
            "/previousClientVersion=4.2.0.4", "/redistUpdatePath=" + m_launcherFolder, "/silent", "/updateClient",
            "/updateRedist", "/updateStrategy=" + strategy};
    }

    [[nodiscard]] system_clock::time_point hoursAgo(int hours) const
    {
        // Counts back from the hand-moved clock, so the distance to the last check stays exact
        // however long the test takes.
        return m_clock.now() - std::chrono::hours(hours);
    }

    // Starts a capture of its own, without the lines so far.
    void restartLog()
    {
        // The old capture has to be gone before the new one is built. With the assignment alone,
        // the new capture would be constructed first and the old one destroyed after it.
        m_logCapture.reset();
        m_logCapture = std::make_unique<test_support::DefaultLoggerCapture>();
    }
    [[nodiscard]] const test_support::DefaultLoggerCapture& log() const { return *m_logCapture; }

    // Declared first so that it exists before the other members are built and is destroyed after
    // them, which keeps their log lines inside the capture.
    std::unique_ptr<test_support::DefaultLoggerCapture> m_logCapture
        = std::make_unique<test_support::DefaultLoggerCapture>();
    // The paths below are built from this folder, and members are initialized in the order of
    // their declaration, so it has to stay above them.
    test_support::TemporaryFolder m_folder;
    const std::string m_launcherFolder = m_folder.filePath("launcher");
    const std::string m_prefetchedFolder = m_launcherFolder + "/prefetch/desktop-zel-updater";
    const std::string m_record = m_folder.filePath("runs.txt");
    // A child process inherits the environment, which is how the fake updater learns where to
    // record its runs.
    ScopedEnvironmentVariable m_recordVariable{test_support::fakeUpdaterRecordVariable, m_record};
    platform::connection_state::FakeConnectionState m_connection;
    // Takes a reference to the fake above it, so it is declared after the fake and destroyed
    // before it.
    platform::connection_state::ReplacedConnectionState m_replacedConnection{m_connection};
    scheduling::SleepController m_sleep;
    test_support::StillSystemClock m_clock;
    // Atomic because the scheduler may read it on its timer thread while the test changes it.
    std::atomic<bool> m_updatesEnabled{true};
    process_launching::ProcessLauncher* m_launcher = nullptr;
    std::mutex m_signalMutex; // guards the three lists below
    std::condition_variable m_signalArrived;
    std::vector<std::string> m_signals;
    std::vector<std::thread::id> m_signalThreads;
    std::vector<bool> m_runningAtSignal;
    test_support::TestHttpServer m_server;
    // Separate from m_clock, so moving the sender past its window between two reports leaves the
    // scheduler's check interval untouched.
    test_support::FakeSteadyClock m_senderClock;
    const std::string m_eventsPath = "/clients/60819043817756601/events";
};

TEST_F(UpdateSchedulerTest, theFirstDelayFollowsTheLastCheckAndAFutureCheckIsDue)
{
    struct Case {
        const char* what;
        // Negative when the stored last check lies in the future.
        std::chrono::seconds sinceLastCheck;
        long long firstDelay;
    };
    // The default interval of 3600 s; a due check waits the parameters' 86400 s.
    const Case cases[] = {{"2 hours ago", 2h, 86400}, {"10 minutes ago", 10min, 3000}, {"now", 0s, 3600},
        {"just under an hour ago", 3599s, 1}, {"exactly an hour ago", 1h, 86400}, {"in the future", -1h, 86400},
        {"a second in the future", -1s, 86400}};
    // Ten minutes ago leaves 3600 - 600 = 3000 s, and 3599 s ago leaves 1 s. At exactly 3600 s the
    // check is due and gets the parameters' delay. One second in the future is also treated as
    // due, where plain subtraction would give 3601 s.
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        restartLog();
        // The scheduler takes its own reading of the steady clock somewhere between these two, so
        // the next check must lie between them plus the delay. The bounds hold on a slow machine
        // without any tolerance.
        const auto before = std::chrono::steady_clock::now();
        const auto scheduler = makeScheduler(m_clock.now() - item.sinceLastCheck);
        const auto after = std::chrono::steady_clock::now();
        EXPECT_TRUE(log().contains(
            fmt::format("Self-update check delay is {} seconds, check interval is 3600 seconds.", item.firstDelay)));
        const std::chrono::seconds delay(item.firstDelay);
        EXPECT_GE(scheduler->nextCheckTime(), before + delay);
        EXPECT_LE(scheduler->nextCheckTime(), after + delay);
    }
}

TEST_F(UpdateSchedulerTest, intervalsComeFromTheClientConfigurationReadOnEveryCall)
{
    const std::string& path = service_library::vessaConfigFilePath();
    // An output file stream does not create missing folders and fails without an exception, so the
    // folder must exist before the file is written.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(service_library::vessaCommonDirectoryPath())));
    const TestParameters parameters(m_launcherFolder, 1s);
    EXPECT_EQ(parameters.checkInterval(), 3600s);
    EXPECT_EQ(parameters.runInterval(), 21600s);
    // The temporary stream is closed at the end of the statement, so the whole file is on disk
    // before the next line reads it. Opening it again further down replaces the earlier content.
    std::ofstream(path) << R"({"selfUpdateCheckIntervalSeconds":60,"selfUpdateRunIntervalSeconds":120})";
    EXPECT_EQ(parameters.checkInterval(), 60s);
    EXPECT_EQ(parameters.runInterval(), 120s);
    // Without its key the run interval falls back to the default of 21600 s and not to the 120 s
    // read before, which shows that nothing is remembered between calls.
    std::ofstream(path) << R"({"selfUpdateCheckIntervalSeconds":90})";
    EXPECT_EQ(parameters.checkInterval(), 90s);
    EXPECT_EQ(parameters.runInterval(), 21600s);
    // The path does not belong to the test's temporary folder, so a file left behind would change
    // the intervals that other tests expect.
    QFile::remove(QString::fromStdString(path));
}

TEST_F(UpdateSchedulerTest, aCheckWithinTheIntervalIsSkippedButOneInTheFutureIsNot)
{
    const auto recent = makeScheduler(m_clock.now() - 10min);
    // The interval is checked again inside launchUpdater, so a direct call is held back just as a
    // timed one would be, and no signal is emitted for it.
    recent->launchUpdater(UpdateStrategy::BackgroundPrefetch);
    EXPECT_TRUE(log().contains("Skipping updater launch since it's been less than 1 hours."));
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(takeSignals().empty());

    // A bad stored time must not stop self-update until the clock passes it.
    restartLog();
    const auto future = makeScheduler(m_clock.now() + 24h * 30);
    future->launchUpdater(UpdateStrategy::BackgroundPrefetch);
    EXPECT_FALSE(log().contains("Skipping updater launch"));
    EXPECT_EQ(runs().size(), 2U);
    // With no exit chosen, both fake runs end with 0. A prefetch ending with 0 leads on to the
    // normal run, and a normal run ending with 0 means that there was nothing to update.
    EXPECT_THAT(takeSignals(), ElementsAre("updateCheckStarted", "updateChecked", "noUpdateAvailable"));
}

TEST_F(UpdateSchedulerTest, aFullCycleRunsThePrefetchedUpdaterAndNotifiesOncePerRunInterval)
{
    // The variable's name is the prefix followed by the strategy name, so the two runs of one
    // cycle can end differently. A normal run ending with 1, UpdatePending, is what counts as an
    // update found.
    const ScopedEnvironmentVariable prefetch(test_support::fakeUpdaterStrategyExitPrefix + "BackgroundPrefetch", "0");
    const ScopedEnvironmentVariable normal(test_support::fakeUpdaterStrategyExitPrefix + "BackgroundNormal", "1");
    const auto scheduler = makeScheduler(hoursAgo(2));

    scheduler->launchUpdater(UpdateStrategy::BackgroundPrefetch);
    EXPECT_THAT(takeSignals(), ElementsAre("updateCheckStarted", "updateChecked", "updateAvailable"));
    EXPECT_FALSE(scheduler->isUpdaterRunning());
    const auto cycle = runs();
    // Stops the test here if a run is missing, because both entries are indexed below.
    ASSERT_EQ(cycle.size(), 2U);
    EXPECT_EQ(cycle[0].directory, m_launcherFolder);
    EXPECT_EQ(cycle[0].program, m_launcherFolder + "/" + updaterFile);
    EXPECT_EQ(cycle[0].arguments, expectedArguments("BackgroundPrefetch"));
    EXPECT_EQ(cycle[1].directory, m_prefetchedFolder);
    EXPECT_EQ(cycle[1].program, m_prefetchedFolder + "/" + updaterFile);
    EXPECT_EQ(cycle[1].arguments, expectedArguments("BackgroundNormal"));
    EXPECT_TRUE(log().contains("Launch update, BackgroundPrefetch, starting under PID "));
    EXPECT_TRUE(log().contains("Regular self-update check completed and found an update, next check at "));

    // The completed run counts as the last check: an hour later the next one runs, but within six
    // hours of the notification it does not notify again.
    m_clock.advance(1h);
    scheduler->launchUpdater(UpdateStrategy::BackgroundPrefetch);
    EXPECT_THAT(takeSignals(), ElementsAre("updateCheckStarted", "updateChecked", "noUpdateAvailable"));
    EXPECT_TRUE(log().contains("Self-update check completed and found an update, won't notify since it has been less "
                               "than 6 hours since the last run."));

    // The clock now stands 1 + 5 = 6 hours after the first notification. That is exactly the
    // default run interval of 21600 s, and reaching it is enough to notify again. The silent cycle
    // in between did not restart the interval.
    m_clock.advance(5h);
    scheduler->launchUpdater(UpdateStrategy::BackgroundPrefetch);
    EXPECT_THAT(takeSignals(), ElementsAre("updateCheckStarted", "updateChecked", "updateAvailable"));
    EXPECT_EQ(runs().size(), 6U);
    EXPECT_FALSE(scheduler->isUpdaterRunning());
}

TEST_F(UpdateSchedulerTest, theTimerRunsACycleOnItsOwnThread)
{
    // A normal run ending with 3, UpdateNotNeeded, gives the same outcome as one ending with 0.
    const ScopedEnvironmentVariable normal(test_support::fakeUpdaterStrategyExitPrefix + "BackgroundNormal", "3");
    // The shortest first delay the timer takes; the test connects to the signals meanwhile.
    const auto scheduler = makeScheduler(hoursAgo(2), 1s);
    // Waits for the last signal of the cycle, so the whole list can be compared below.
    ASSERT_TRUE(waitForSignal("noUpdateAvailable"));
    {
        const std::lock_guard lock(m_signalMutex);
        EXPECT_THAT(m_signals, ElementsAre("aboutToCheck", "updateCheckStarted", "updateChecked", "noUpdateAvailable"));
        for (const std::thread::id thread : m_signalThreads) {
            EXPECT_NE(thread, std::this_thread::get_id());
        }
        // Running from the start of the check until the outcome is signalled.
        EXPECT_THAT(m_runningAtSignal, ElementsAre(false, true, false, false));
    }
    EXPECT_TRUE(log().contains("Self-update check completed and found no update, next check at "));
    EXPECT_FALSE(scheduler->isUpdaterRunning());
    // After the firing, the next check is a period after it.
    EXPECT_GT(scheduler->nextCheckTime(), std::chrono::steady_clock::now() + 3590s);
}

TEST_F(UpdateSchedulerTest, everyEndOfARunIsReadAsTheUpdatersReturnCode)
{
    struct Case {
        const char* prefetchEnd;
        const char* normalEnd;
        std::vector<std::string> expectedSignals;
        std::string logLine;
        std::size_t runs;
    };
    // The same code means different things in the two runs: 3 is unexpected from the prefetch but
    // a normal answer from the second run. The signal updateChecked belongs to a normal run that
    // ended with a known code, so it is there for 2 but not for 5, which cannot be converted and
    // leaves the cycle without an outcome signal.
    const Case cases[] = {
        {"3", "0", {"updateCheckStarted", "updateCheckFailed"},
            "Unexpected return code from a background prefetch update, 3. Next check at ", 1},
        {"0", "0", {"updateCheckStarted", "updateChecked", "noUpdateAvailable"},
            "Self-update check completed and found no update", 2},
        {"0", "2", {"updateCheckStarted", "updateChecked", "updateCheckFailed"},
            "Unexpected return code from a background normal update, 2. Next check at ", 2},
        // No ReturnCode: the run is over without a finding.
        {"0", "5", {"updateCheckStarted"},
            "Error while handling processTerminated signal: Unrecognized ReturnCode "
            "value: 5",
            2},
    };
    // One scheduler serves all cases, so each case also shows that the previous ending left it
    // ready to launch again.
    const auto scheduler = makeScheduler(hoursAgo(2));
    for (const Case& item : cases) {
        SCOPED_TRACE(fmt::format("{} then {}", item.prefetchEnd, item.normalEnd));
        restartLog();
        // Removing the record makes the number of runs start from zero for each case.
        std::filesystem::remove(m_record);
        const ScopedEnvironmentVariable prefetch(
            test_support::fakeUpdaterStrategyExitPrefix + "BackgroundPrefetch", item.prefetchEnd);
        const ScopedEnvironmentVariable normal(
            test_support::fakeUpdaterStrategyExitPrefix + "BackgroundNormal", item.normalEnd);
        scheduler->launchUpdater(UpdateStrategy::BackgroundPrefetch);
        EXPECT_EQ(takeSignals(), item.expectedSignals);
        EXPECT_TRUE(log().contains(item.logLine)) << testing::PrintToString(log().lines());
        EXPECT_EQ(runs().size(), item.runs);
        EXPECT_FALSE(scheduler->isUpdaterRunning());
        // A finished normal run is the last check; let the next case run at once.
        m_clock.advance(2h);
    }
}

TEST_F(UpdateSchedulerTest, aFailedRunIsALaunchFailureWithItsReasonReported)
{
    installReportSender();
    struct Case {
        const char* prefetchEnd;
        const char* normalEnd;
        std::string reason;
    };
    // 235 is the updater's -21, failing to move files; a death by signal has no exit code.
    const Case cases[] = {{"235", "0", "disk"}, {"0", "kill", "other"}, {"236", "0", "network"}};
    const auto scheduler = makeScheduler(hoursAgo(2));
    std::size_t reports = 0;
    for (const Case& item : cases) {
        SCOPED_TRACE(fmt::format("{} then {}", item.prefetchEnd, item.normalEnd));
        restartLog();
        const ScopedEnvironmentVariable prefetch(
            test_support::fakeUpdaterStrategyExitPrefix + "BackgroundPrefetch", item.prefetchEnd);
        const ScopedEnvironmentVariable normal(
            test_support::fakeUpdaterStrategyExitPrefix + "BackgroundNormal", item.normalEnd);
        // The scheduler's clock is not moved in this loop, yet the next case still launches. A run
        // that failed is therefore not stored as the last check.
        scheduler->launchUpdater(UpdateStrategy::BackgroundPrefetch);
        // A failed launch goes straight to updateCheckFailed without updateChecked, even when the
        // prefetch had succeeded and only the normal run was killed.
        EXPECT_THAT(takeSignals(), ElementsAre("updateCheckStarted", "updateCheckFailed"));
        // Names the run that failed: only the kill case gets past the prefetch. The std::string
        // makes this a comparison of the text and not of two pointers.
        const std::string strategy = item.normalEnd == std::string("kill") ? "BackgroundNormal" : "BackgroundPrefetch";
        EXPECT_TRUE(log().contains("Launched update strategy '" + strategy + "' failed. Supplied launch values: "));
        EXPECT_TRUE(log().contains("Could not run updater immediately! "));
        EXPECT_FALSE(scheduler->isUpdaterRunning());
        // The total grows by one with each case, and the newest report is the last in the list.
        EXPECT_EQ(reportedReasons(++reports).back(), item.reason);
        // The sender sends one report of a kind per window.
        m_senderClock.advance(601s);
    }
}

TEST_F(UpdateSchedulerTest, noLaunchWithoutUpdatesOrConnection)
{
    const auto scheduler = makeScheduler(hoursAgo(2));
    m_updatesEnabled = false;
    scheduler->launchUpdater(UpdateStrategy::BackgroundPrefetch);
    EXPECT_TRUE(log().contains("The environment has updates disabled; halting update launch."));
    // Switched on again so that the second launch gets past the updates check and is halted by the
    // connection.
    m_updatesEnabled = true;
    // An empty answer stands for no connection.
    m_connection.setAnswer({});
    scheduler->launchUpdater(UpdateStrategy::BackgroundPrefetch);
    EXPECT_TRUE(log().contains("No Internet access detected; halting update launch."));
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(takeSignals().empty());
    EXPECT_FALSE(scheduler->isUpdaterRunning());
}

TEST_F(UpdateSchedulerTest, aTerminationWithoutARecordedStrategyIsAFailure)
{
    const auto scheduler = makeScheduler(hoursAgo(2));
    // Emits the launcher's signal directly, without a launch that would have recorded a strategy.
    // The exit code 0 does not help: with no strategy to judge it by, the end counts as a failed
    // check.
    emit m_launcher->processTerminated(process_launching::LaunchedInfo{process_launching::Pid(7), 0, false});
    EXPECT_TRUE(log().contains("Unexpected strategy 'not-set' ran and returned with an exit code 0. Next check at "));
    EXPECT_THAT(takeSignals(), ElementsAre("updateCheckFailed"));
    EXPECT_FALSE(scheduler->isUpdaterRunning());
}

TEST_F(UpdateSchedulerTest, aRunningUpdaterBlocksAnotherLaunchAndIsKilledWhenItMustNotOutliveTheScheduler)
{
    // The fake updater stays alive, which keeps the timer thread waiting in its launch while this
    // thread tries a second one.
    const ScopedEnvironmentVariable hang(test_support::fakeUpdaterStrategyExitPrefix + "BackgroundPrefetch", "hang");
    auto scheduler = makeScheduler(hoursAgo(2), 1s, false);
    ASSERT_TRUE(waitForSignal("updateCheckStarted"));
    // The signal comes before the process exists, so the test also waits for the log line with the
    // process ID and for the recorded run.
    ASSERT_TRUE(processEventsUntil([&] { return log().contains("starting under PID ") && runs().size() == 1; }));
    EXPECT_TRUE(scheduler->isUpdaterRunning());
    std::smatch match;
    // Declared outside the loop because match refers to characters inside this string, which has
    // to stay unchanged until the process ID has been read.
    std::string started;
    for (const std::string& line : log().lines()) {
        if (line.find("starting under PID ") != std::string::npos) {
            started = line;
        }
    }
    ASSERT_TRUE(std::regex_search(started, match, std::regex("PID ([0-9]+)")));
    const auto pid = static_cast<pid_t>(std::stoi(match[1]));
    // Comes back without waiting for the hanging run, and the number of recorded runs stays at
    // one.
    scheduler->launchUpdater(UpdateStrategy::BackgroundPrefetch);
    EXPECT_TRUE(
        log().contains("The updater is already running 'BackgroundPrefetch' strategy. Skipping updater launch."));
    EXPECT_EQ(runs().size(), 1U);

    // Built with continueUponDeath set to false, the scheduler ends its updater when it is
    // destroyed. The interrupted launch is logged as a failure, but no updateCheckFailed is
    // recorded for it.
    scheduler.reset();
    EXPECT_TRUE(test_support::vanishesSoon(pid));
    EXPECT_TRUE(log().contains("Could not run updater immediately! "));
    EXPECT_THAT(takeSignals(), ElementsAre("aboutToCheck", "updateCheckStarted"));
}

TEST_F(UpdateSchedulerTest, sleepAndWakeAreLoggedUntilTheSchedulerGoes)
{
    auto scheduler = makeScheduler(hoursAgo(2));
    emit m_sleep.sleep();
    emit m_sleep.wake(42s);
    EXPECT_TRUE(log().contains("Sleep occurred. Stopping UpdateManager."));
    EXPECT_TRUE(log().contains("Wake occurred after 42s. Restarting UpdateManager."));
    // The sleep controller belongs to the fixture and outlives the scheduler, so emitting again
    // shows that the connections went with it. The fresh log keeps the earlier two lines out of
    // the search.
    scheduler.reset();
    restartLog();
    emit m_sleep.sleep();
    emit m_sleep.wake(1s);
    EXPECT_FALSE(log().contains("occurred"));
}

// Adds what a launch without a scheduler needs: its own parameters and its own launcher. The 1 s
// due delay plays no part, as these calls launch at once.
class RunUpdaterImmediatelyTest : public UpdateSchedulerTest {
protected:
    RunUpdaterImmediatelyTest() { m_watchdog.watchNewChildren(); }

    TestParameters m_parameters{m_launcherFolder, 1s};
    process_launching::ProcessLauncher m_immediateLauncher;
    // The call waits for the updater it starts: one that hangs has its stacks written and is ended.
    test_support::ChildWatchdog m_watchdog{"the updater that runs at once"};
};

TEST_F(RunUpdaterImmediatelyTest, runsTheUpdaterToItsEndWithoutSilent)
{
    // The folder given here decides where the updater is started and replaces the launcher folder
    // that the parameters fill in. The launcher folder remains only in the path arguments.
    ASSERT_TRUE(runUpdaterImmediately(m_parameters, UpdateStrategy::Ready, m_prefetchedFolder, m_immediateLauncher));
    // Waited for: the run is recorded by the time the call returns.
    ASSERT_EQ(runs().size(), 1U);
    const FakeUpdaterRun run = runs().front();
    EXPECT_EQ(run.directory, m_prefetchedFolder);
    EXPECT_EQ(run.program, m_prefetchedFolder + "/" + updaterFile);
    // Compared with a background run, /silent is missing and /disableUpdateMessageBox is added.
    EXPECT_THAT(run.arguments,
        ElementsAre(sessionArgument, "/clientUpdatePath=" + m_launcherFolder, "/disableUpdateMessageBox",
            "/noElevationRequired", "/previousClientVersion=4.2.0.4", "/redistUpdatePath=" + m_launcherFolder,
            "/updateClient", "/updateRedist", "/updateStrategy=Ready"));
    // The process ID differs from run to run, so this line needs a pattern instead of a fixed
    // text.
    const std::regex launched("Launched updater from '" + m_prefetchedFolder + "/" + updaterFile
        + "'\\. It has process ID [0-9]+, is not elevated, and return code 0\\.");
    // Keeps the lines in one variable, so that begin and end belong to the same container.
    const auto lines = log().lines();
    EXPECT_TRUE(std::any_of(
        lines.begin(), lines.end(), [&](const std::string& line) { return std::regex_search(line, launched); }));
}

TEST_F(RunUpdaterImmediatelyTest, onlyZeroAndTheReadyRunsLaunchingUpdaterCountAsSuccess)
{
    struct Case {
        UpdateStrategy strategy;
        const char* exit;
        bool success;
    };
    // -27, LaunchingUpdater, leaves the process as the status 256 - 27 = 229 and is a success only
    // for Ready. An exit of 1, which a background normal run reports as an update found, is a
    // failure here.
    const Case cases[] = {
        {UpdateStrategy::Ready, "0", true},
        // The Ready strategy's own end once it has started the Move or Rollback updater.
        {UpdateStrategy::Ready, "-27", true},
        {UpdateStrategy::Ready, "-13", false},
        {UpdateStrategy::Ready, "1", false},
        {UpdateStrategy::Ready, "kill", false},
        {UpdateStrategy::Normal, "-27", false},
    };
    installReportSender();
    std::size_t failures = 0;
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(strategyName(testCase.strategy)) + " ending with " + testCase.exit);
        // This variable sets the exit without naming a strategy, which is enough because each call
        // starts a single run.
        const ScopedEnvironmentVariable exit(test_support::fakeUpdaterExitVariable, testCase.exit);
        restartLog();
        EXPECT_EQ(runUpdaterImmediately(m_parameters, testCase.strategy, m_prefetchedFolder, m_immediateLauncher),
            testCase.success);
        // The log line has to appear exactly when the call returns false, so a success that logs a
        // failure is caught too.
        EXPECT_EQ(log().contains("Could not run updater immediately! "), !testCase.success);
        // Only the failures are reported, each before the next case runs.
        if (!testCase.success) {
            ++failures;
            // Waiting for the running total here keeps a late report from being counted for a
            // later case. A report sent for a successful case would make the size too large.
            EXPECT_EQ(reportedReasons(failures).size(), failures);
        }
        // Past the sender's pause between two reports of one kind.
        m_senderClock.advance(601s);
    }
}

TEST_F(RunUpdaterImmediatelyTest, aMissingUpdaterGivesFalseAndAReport)
{
    installReportSender();
    // Nothing is installed in that folder, so no process starts and there is no exit code to read.
    // The call returns false instead of throwing, and the reason falls back to other.
    EXPECT_FALSE(
        runUpdaterImmediately(m_parameters, UpdateStrategy::Ready, m_folder.filePath("nowhere"), m_immediateLauncher));
    EXPECT_TRUE(log().contains("Could not run updater immediately! "));
    EXPECT_THAT(reportedReasons(1), ElementsAre("other"));
}

} // namespace
} // namespace zel::updater_metadata
