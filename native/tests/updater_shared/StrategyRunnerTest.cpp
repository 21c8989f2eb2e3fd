/*
 * Drives runUpdateStrategy with fakes in place of the component manager, the configuration, the
 * launcher, the migration and the ready step, and checks what each strategy does with their
 * answers. The fixture's run() writes the three state files, wires the fakes together and returns
 * the exit code. Afterwards the tests look at the manager's ordered calls, the recorded starts,
 * the log and whether the state files are gone. The manager, the launcher and the switches keep
 * their contents between runs, so a test that runs several strategies has to reset what it counts.
 */
#include "zel/updater_shared/StrategyRunner.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/process_launching/ProcessError.h"
#include "zel/process_launching/ProcessLauncher.h"
#include "zel/updater_metadata/ReturnCodeDescriptions.h"
#include "zel/updater_shared/ComponentManagerInterface.h"
#include "zel/updater_shared/IUpdaterConfiguration.h"
#include "zel/updater_shared/NullVisualizator.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::updater_shared {
namespace {

using fundamentals::ReturnCode;
using updater_metadata::UpdateStrategy;

// Answers each operation with its configured code (or throws) and records the calls in order.
class FakeComponentManager : public ComponentManagerInterface {
public:
    // Keyed by the names the operations pass to answer(), such as "download" or "prefetch+launch";
    // an operation with no entry succeeds.
    std::map<std::string, ReturnCode> results;
    std::map<std::string, bool> throws;
    std::vector<std::string> calls;
    std::vector<PostMoveAction> postMoveActions;
    // The code the runner asked the lock to return on a disk failure; empty as long as no lock was
    // asked for.
    std::optional<ReturnCode> lockDiskFailure;

    ReturnCode downloadAllComponents(IProgressVisualization& /*visualisation*/) override { return answer("download"); }
    ReturnCode prefetchUpdater(IProgressVisualization& /*visualisation*/, bool launchPrefetched) override
    {
        // The two kinds of prefetch get different names, so the expected calls also show whether a
        // launch was asked for.
        return answer(launchPrefetched ? "prefetch+launch" : "prefetch");
    }
    ReturnCode moveAllComponents(IProgressVisualization& /*visualisation*/, bool /*unused*/) override
    {
        // If "move" is set to throw, control leaves here and no post-move action runs.
        const ReturnCode moved = answer("move");
        // As the real manager does: a successful move runs the post-move actions.
        if (moved == ReturnCode::Successful) {
            for (const auto& action : postMoveActions) {
                const ReturnCode result = action();
                if (result != ReturnCode::Successful) {
                    // The first action that fails ends the loop, and its code becomes the result
                    // of the whole move. That is how a failed migration reaches the runner.
                    return result;
                }
            }
        }
        return moved;
    }
    [[nodiscard]] bool hasComponent(const std::string& /*componentId*/) const override { return false; }
    ReturnCode verifyPendingVersion() override { return answer("verify"); }
    ReturnCode rollbackAllComponents(IProgressVisualization& /*visualisation*/) override { return answer("rollback"); }
    void addPostMoveAction(PostMoveAction action) override
    {
        // Recorded directly because this operation has no code to answer with; the action itself
        // runs only in a successful move.
        calls.emplace_back("addPostMoveAction");
        postMoveActions.push_back(std::move(action));
    }
    ReturnCode holdInstanceLock(ReturnCode diskFailure) override
    {
        lockDiskFailure = diskFailure;
        return answer("lock");
    }
    // Must not go through answer(), which can throw: an exception leaving a noexcept function ends
    // the process.
    void releaseInstanceLock() noexcept override { calls.emplace_back("unlock"); }

private:
    ReturnCode answer(const std::string& operation)
    {
        // The call is recorded before it can throw, so a broken operation still shows up in the
        // expected calls.
        calls.push_back(operation);
        // Looking up a name that is not there adds it as false, which means that it does not
        // throw.
        if (throws[operation]) {
            throw std::runtime_error(operation + " broke");
        }
        const auto found = results.find(operation);
        return found == results.end() ? ReturnCode::Successful : found->second;
    }
};

// Keeps a pointer to the options, not a copy, so they must outlive it. In the fixture they are a
// member, while this object lives for a single run.
class FakeConfiguration : public IUpdaterConfiguration {
public:
    FakeConfiguration(std::string download, std::string prefetch, const commandline::CmdlineOptions& options)
        : m_download(std::move(download))
        , m_prefetch(std::move(prefetch))
        , m_options(&options)
    {
    }
    [[nodiscard]] const std::string& downloadPath() const override { return m_download; }
    [[nodiscard]] const std::string& prefetchPath() const override { return m_prefetch; }
    [[nodiscard]] const commandline::CmdlineOptions* options() const override { return m_options; }

private:
    std::string m_download;
    std::string m_prefetch;
    const commandline::CmdlineOptions* m_options;
};

// Records every start instead of starting anything.
class RecordingLauncher : public process_launching::ProcessLauncher {
public:
    std::vector<process_launching::StartInfo> started;
    bool fail = false;

    process_launching::LaunchedInfo launch(const process_launching::StartInfo& startInfo) override
    {
        // Recorded before the throw, so a start that fails is counted too.
        started.push_back(startInfo);
        if (fail) {
            throw std::runtime_error("cannot start");
        }
        return {};
    }
};

class StrategyRunnerTest : public ::testing::Test {
protected:
    // Runs one strategy from its command line against the fakes and returns its exit code.
    // Exceptions that the runner lets through reach the test.
    ReturnCode run(const std::vector<std::string>& arguments)
    {
        // Kept in a member so that a test can check after the run that the options were not
        // changed.
        m_options = commandline::CmdlineOptions(arguments);
        // The files are written anew for each run, so one strategy's removal does not affect what
        // the next one finds.
        writeStateFiles();
        FakeConfiguration configuration(m_download.path(), m_prefetch.path(), m_options);
        // Elevation is passed as a question that reads m_elevated when asked, so a test sets it
        // before the run.
        StrategyRun strategyRun{{configuration, m_manager, [this] { return m_elevated; }}, m_visualisation, m_options,
            "desktop-zel-updater", m_dataFolder.path(), "ZELupdater", m_launcher,
            fundamentals::Optional<std::string>("--updater-session-identifier=chain"),
            [this] {
                // The migration is noted in the manager's list, which lets one list prove that it
                // comes after the move and before the unlock.
                m_manager.calls.emplace_back("migration");
                return m_migrationResult;
            },
            [this](const std::string& folder, const std::string& fileName, const std::string& downloadFolder,
                const commandline::CmdlineOptions& options, process_launching::ProcessLauncher& /*launcher*/,
                const fundamentals::Optional<std::string>& session, bool elevate, const ElevationQuery& isElevated) {
                // The arguments are joined into one text with bars between them. The last two
                // parts differ: the first says whether elevation is asked for, the second whether
                // this process has it already.
                m_readyCall = folder + "|" + fileName + "|" + downloadFolder + "|" + options.toCommandLine() + "|"
                    + session.value() + "|" + (elevate ? "elevated" : "plain") + "|"
                    + (isElevated() ? "from-elevated" : "from-plain");
                // The arguments are stored before the throw, so m_readyCall is up to date for a
                // failing call as well.
                if (m_readyThrows) {
                    throw std::runtime_error("The update state file does not exist.");
                }
                return UpdateStrategy::Move;
            }};
        return runUpdateStrategy(strategyRun);
    }

    void writeStateFiles()
    {
        for (const char* name : stateFileNames) {
            m_download.writeFile(name, "2.0.0.0\n");
        }
    }

    // True only when all three files are gone. False means that at least one is left, not that
    // none was touched.
    [[nodiscard]] bool stateFilesRemoved() const
    {
        for (const char* name : stateFileNames) {
            if (QFileInfo::exists(QString::fromStdString(m_download.filePath(name)))) {
                return false;
            }
        }
        return true;
    }

    static constexpr const char* stateFileNames[]
        = {"version.update.json", "version.update", "version.update.in-progress"};

    // One capture serves the whole test, so after several runs a search can also match a line of
    // an earlier one.
    test_support::DefaultLoggerCapture m_log{"zel-updater"};
    test_support::TemporaryFolder m_download;
    test_support::TemporaryFolder m_prefetch;
    test_support::TemporaryFolder m_dataFolder;
    commandline::CmdlineOptions m_options;
    FakeComponentManager m_manager;
    NullVisualizator m_visualisation;
    RecordingLauncher m_launcher;
    // Elevated by default, so that the background strategies get past their check unless a test
    // says otherwise.
    bool m_elevated = true;
    ReturnCode m_migrationResult = ReturnCode::Successful;
    bool m_readyThrows = false;
    std::string m_readyCall;
};

// The two maps set up the manager and the remaining fields after the strategy are expectations.
// The calls must match as a whole list, in order, so an extra call fails just as a missing one
// does.
struct RunnerCase {
    std::string strategy;
    std::map<std::string, ReturnCode> results;
    std::map<std::string, bool> throws;
    ReturnCode expected;
    bool stateFilesRemoved;
    // True expects exactly one start through the launcher, false none.
    bool displayError;
    std::vector<std::string> calls;
};

// Three outcomes are checked together for each row, because they do not follow from one another: a
// successful Rollback keeps the state files, and a failing background strategy displays nothing.
TEST_F(StrategyRunnerTest, eachStrategyMapsItsOutcomeToTheExitCode)
{
    using R = ReturnCode;
    // Prefetch that answers UpdateNotNeeded removes the state files and displays nothing, while
    // one that throws gives PrefetchFailed, keeps them and displays the error. In Move, a refused
    // lock ends the run without an "unlock", since nothing is held; once the lock is held,
    // "unlock" comes last even if "verify" or "move" throws. Normal goes on to the move only when
    // the download answers UpdatePending, and turns that into Successful at the end.
    const std::vector<RunnerCase> cases{
        {"Prefetch", {}, {}, R::Successful, true, false, {"prefetch+launch"}},
        {"Prefetch", {{"prefetch+launch", R::UpdateNotNeeded}}, {}, R::UpdateNotNeeded, true, false,
            {"prefetch+launch"}},
        {"Prefetch", {{"prefetch+launch", R::FailedDownloadMetadata}}, {}, R::FailedDownloadMetadata, false, true,
            {"prefetch+launch"}},
        {"Prefetch", {}, {{"prefetch+launch", true}}, R::PrefetchFailed, false, true, {"prefetch+launch"}},
        {"BackgroundPrefetch", {{"prefetch", R::UpdatePending}}, {}, R::UpdatePending, false, false, {"prefetch"}},
        {"BackgroundPrefetch", {}, {{"prefetch", true}}, R::PrefetchFailed, false, false, {"prefetch"}},
        {"BackgroundNormal", {{"download", R::FailedDownloadingFiles}}, {}, R::FailedDownloadingFiles, false, false,
            {"download"}},
        // The lock comes before anything staged is read and is held to the end of the move.
        {"Move", {}, {}, R::Successful, true, false,
            {"addPostMoveAction", "lock", "verify", "move", "migration", "unlock"}},
        {"Move", {{"verify", R::UpdateNotSupported}}, {}, R::UpdateNotSupported, false, true,
            {"addPostMoveAction", "lock", "verify", "unlock"}},
        {"Move", {}, {{"move", true}}, R::FailedMovingFiles, false, true,
            {"addPostMoveAction", "lock", "verify", "move", "unlock"}},
        {"Move", {}, {{"verify", true}}, R::FailedMovingFiles, false, true,
            {"addPostMoveAction", "lock", "verify", "unlock"}},
        // Another updater runs: nothing is verified, moved or removed.
        {"Move", {{"lock", R::UpdaterAlreadyRunning}}, {}, R::UpdaterAlreadyRunning, false, true,
            {"addPostMoveAction", "lock"}},
        {"Move", {{"lock", R::FailedMovingFiles}}, {}, R::FailedMovingFiles, false, true,
            {"addPostMoveAction", "lock"}},
        {"Normal", {{"download", R::UpdatePending}}, {}, R::Successful, true, false,
            {"addPostMoveAction", "download", "move", "migration"}},
        {"Normal", {{"download", R::FailedDownloadMetadata}}, {}, R::FailedDownloadMetadata, false, true,
            {"addPostMoveAction", "download"}},
        {"Normal", {{"download", R::UpdatePending}, {"move", R::FailedMovingFiles}}, {}, R::FailedMovingFiles, false,
            true, {"addPostMoveAction", "download", "move"}},
        // Every file already current: nothing staged, nothing to move, nothing to migrate.
        {"Normal", {{"download", R::Successful}}, {}, R::Successful, true, false, {"addPostMoveAction", "download"}},
        // The undo needs neither the manifests nor the staged copies: nothing is verified first.
        {"Rollback", {}, {}, R::Successful, false, false, {"rollback"}},
        {"Rollback", {{"verify", R::FailedParsingMetadata}}, {}, R::Successful, false, false, {"rollback"}},
        {"Rollback", {{"rollback", R::RollbackCleanUpFailed}}, {}, R::RollbackCleanUpFailed, false, true, {"rollback"}},
        {"DisplayError", {}, {}, R::Successful, false, false, {}},
        {"Ready", {}, {}, R::LaunchingUpdater, false, false, {}},
    };
    for (const RunnerCase& c : cases) {
        SCOPED_TRACE(c.strategy + " -> " + fmt::format("{}", c.expected));
        // A new manager drops the calls, answers and post-move actions of the row before; an old
        // action left in place would run the migration twice.
        m_manager = FakeComponentManager();
        m_manager.results = c.results;
        m_manager.throws = c.throws;
        // The launcher is kept across the rows, so its starts are cleared by hand.
        m_launcher.started.clear();

        EXPECT_EQ(run({"/updateStrategy=" + c.strategy}), c.expected);
        EXPECT_EQ(stateFilesRemoved(), c.stateFilesRemoved);
        EXPECT_EQ(m_launcher.started.size(), c.displayError ? 1U : 0U);
        EXPECT_EQ(m_manager.calls, c.calls);
        // A disk failure while locking has to come out with the same code as a failed move. An
        // optional that was never set would fail this comparison too.
        if (c.strategy == "Move") {
            EXPECT_EQ(m_manager.lockDiskFailure, R::FailedMovingFiles);
        }
    }
}

TEST_F(StrategyRunnerTest, aFailedDataMigrationStillRemovesTheStateFilesAndDisplaysTheError)
{
    // The move itself answers Successful, then the migration run as its post-move action returns
    // this code, so the move as a whole ends with it.
    m_migrationResult = ReturnCode::LaunchingMigrationFailed;
    EXPECT_EQ(run({"/updateStrategy=Move"}), ReturnCode::LaunchingMigrationFailed);
    // The files were already moved when the migration failed. Unlike a failed move, this failure
    // therefore leaves no state files behind.
    EXPECT_TRUE(stateFilesRemoved());
    ASSERT_EQ(m_launcher.started.size(), 1U);
    EXPECT_TRUE(m_log.contains("Displaying error because of return code -53 (Launching migration Client failed.)."));
}

TEST_F(StrategyRunnerTest, theErrorDisplayUpdaterIsTheInstalledOneWithTheSameOptionsAndSession)
{
    m_manager.results["prefetch+launch"] = ReturnCode::FailedDownloadMetadata;
    EXPECT_EQ(run({"/forceUpdate", "/updateStrategy=Prefetch"}), ReturnCode::FailedDownloadMetadata);
    ASSERT_EQ(m_launcher.started.size(), 1U);
    const process_launching::StartInfo& child = m_launcher.started.front();
    // The path is made of the data folder and the updater's file name, not of the prefetch folder.
    EXPECT_EQ(child.command, m_dataFolder.path() + "/ZELupdater");
    EXPECT_EQ(child.initialDirectory, m_dataFolder.path());
    // Only the strategy is replaced; the other option stays in its place and the session argument
    // is added at the end.
    EXPECT_EQ(process_launching::argumentTexts(child.arguments),
        (std::vector<std::string>{
            "/forceUpdate", "/updateStrategy=DisplayError", "--updater-session-identifier=chain"}));
    // The fixture is elevated here, yet the display is started without elevation, and the runner
    // does not wait for it.
    EXPECT_EQ(child.elevationMode, process_launching::ElevationMode::Deelevate);
    EXPECT_FALSE(child.wait);
    // The caller's options are not changed.
    EXPECT_EQ(m_options.updateStrategy().value(), "Prefetch");
}

TEST_F(StrategyRunnerTest, aFailedErrorDisplayStartIsOnlyAWarning)
{
    m_launcher.fail = true;
    m_manager.results["prefetch+launch"] = ReturnCode::FailedDownloadMetadata;
    // No strategy is given, and the answer set for "prefetch+launch" comes back, so the default is
    // Prefetch. The code returned is that of the failed prefetch, not of the failed display.
    EXPECT_EQ(run({}), ReturnCode::FailedDownloadMetadata);
    EXPECT_TRUE(m_log.contains("Failed to run updater with strategy 'DisplayError'. cannot start"));
}

TEST_F(StrategyRunnerTest, missingComponentPathsAbandonWithoutTouchingAnything)
{
    // The last set has no strategy either, so the check of the paths covers the default one too.
    // The first element spells out its type because the type of the list is deduced from it.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"/updateRedist", "/updateStrategy=Move"},
             {"/updateClient", "/updateStrategy=Normal"}, {"/updateRedist"}}) {
        m_manager = FakeComponentManager();
        EXPECT_EQ(run(arguments), ReturnCode::InvalidParams);
        // Not even a post-move action is registered, which shows that the parameters are checked
        // before the strategy begins.
        EXPECT_TRUE(m_manager.calls.empty());
        EXPECT_FALSE(stateFilesRemoved());
        EXPECT_TRUE(m_launcher.started.empty());
    }
    // One capture holds the lines of all the runs, so both messages can be looked for after the
    // loop.
    EXPECT_TRUE(m_log.contains("Redist path not provided, while redist update requested. Cannot perform update."));
    EXPECT_TRUE(m_log.contains("Client component path not provided. Cannot perform update."));
}

TEST_F(StrategyRunnerTest, unrecognisedNamesThrowAndAbandonCannotBeAskedFor)
{
    // Names are matched with their case: "move" is refused although "Move" is a strategy.
    // "Abandon" is refused like an unknown name.
    for (const std::string name : {"Abandon", "move", "Whatever"}) {
        try {
            (void)run({"/updateStrategy=" + name});
            // Reached only when the run returns without throwing, which would otherwise go
            // unnoticed.
            ADD_FAILURE() << name;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), "Supplied update strategy is unrecognized: " + name);
        }
    }
}

TEST_F(StrategyRunnerTest, backgroundStrategiesNeedElevationUnlessToldOtherwise)
{
    m_elevated = false;
    EXPECT_EQ(run({"/updateStrategy=BackgroundPrefetch"}), ReturnCode::NeedElevation);
    EXPECT_EQ(run({"/updateStrategy=BackgroundNormal"}), ReturnCode::NeedElevation);
    // Checked after both runs: the missing elevation is found before the manager is asked for
    // anything.
    EXPECT_TRUE(m_manager.calls.empty());
    EXPECT_TRUE(m_log.contains("Updater is not elevated. Cannot proceed further.", Poco::Message::PRIO_CRITICAL));

    // m_elevated is still false, so it is the option alone that lets the strategy through.
    EXPECT_EQ(run({"/updateStrategy=BackgroundPrefetch", "/noElevationRequired"}), ReturnCode::Successful);
    EXPECT_EQ(m_manager.calls, std::vector<std::string>{"prefetch"});
}

TEST_F(StrategyRunnerTest, theReadyStrategyStartsThePrefetchedUpdaterOrDisplaysItsFailure)
{
    // The fake answers Move, but that only shows up in the log. The exit code says that an updater
    // is being launched, and this run performs no move itself.
    EXPECT_EQ(run({"/updateStrategy=Ready"}), ReturnCode::LaunchingUpdater);
    EXPECT_EQ(m_readyCall,
        m_prefetch.path() + "/desktop-zel-updater|ZELupdater|" + m_download.path()
            + "|/updateStrategy='Ready'|--updater-session-identifier=chain|elevated|from-elevated");
    EXPECT_TRUE(m_log.contains("Ready strategy determined that the update strategy 'Move' should proceed."));

    EXPECT_EQ(run({"/updateStrategy=Ready", "/noElevationRequired"}), ReturnCode::LaunchingUpdater);
    // The option takes away the request for elevation, while the query still reports an elevated
    // process.
    EXPECT_TRUE(m_readyCall.ends_with("|plain|from-elevated"));

    m_readyThrows = true;
    // The exception does not reach the caller: it is logged and turned into InvalidParams.
    EXPECT_EQ(run({"/updateStrategy=Ready"}), ReturnCode::InvalidParams);
    EXPECT_TRUE(m_log.contains("Failed to run the ready strategy. The update state file does not exist."));
    // The launcher is not cleared in this test, so a count of one also proves that the two
    // successful runs displayed nothing.
    EXPECT_EQ(m_launcher.started.size(), 1U);
    EXPECT_FALSE(stateFilesRemoved());
}

TEST_F(StrategyRunnerTest, strategiesThatDoNotCatchLetTheirExceptionsThrough)
{
    // Prefetch, BackgroundPrefetch and Move turn an exception into an exit code; these three pass
    // it on, so their caller has to catch it.
    for (const auto& [strategy, operation] : std::vector<std::pair<std::string, std::string>>{
             {"Normal", "download"}, {"BackgroundNormal", "download"}, {"Rollback", "rollback"}}) {
        m_manager = FakeComponentManager();
        m_manager.throws[operation] = true;
        EXPECT_THROW((void)run({"/updateStrategy=" + strategy}), std::runtime_error) << strategy;
    }
}

} // namespace
} // namespace zel::updater_shared
