/*
 * Runs migrate() on a real temporary folder with a plan that journals its steps, and checks which
 * steps run, in which order, and what becomes of the storage backup. A run copies the storage,
 * then goes through the pre-database steps, the database upgrade if needed, the ordinary steps and
 * the finish; the backup is gone after success and stays after a failing step. Hooks inside steps
 * inspect or change files midway, because the end state alone would not show them. If the backup
 * fails, no step runs and a report is sent, which a local HTTP server receives.
 */
#include "zel/data_migration/DataMigration.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "zel/json/Parsing.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/problem_reports/NetworkAccessManager.h"
#include "zel/problem_reports/ProblemReportSender.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace zel::data_migration {
namespace {

using fundamentals::Version;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string contentOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// A plan whose steps and operations write what they do into a journal.
class RecordingPlan : public ApplicationMigrationPlan {
public:
    // A hook runs after the step of its name has written it into the journal.
    using Hooks = std::map<std::string, std::function<void()>>;

    RecordingPlan(
        const std::string& storage, std::vector<std::string>& journal, bool databaseUpgrade = false, Hooks hooks = {})
        : ApplicationMigrationPlan({step(journal, hooks, "pre 3.0", Version{3, 0, 0, 0})}, file_system::Path(storage),
            {step(journal, hooks, "step 2.5", Version{2, 5, 0, 0}),
                step(journal, hooks, "step 3.0", Version{3, 0, 0, 0}),
                step(journal, hooks, "step 3.0.0.1", Version{3, 0, 0, 1}),
                {Version{9, 0, 0, 0}, [&journal] { journal.push_back("conditional"); },
                    MigrationStep::Condition(
                        [](const Version& previous, const MigrationStep&) { return previous.major == 2; })}})
        , m_journal(journal)
        , m_databaseUpgrade(databaseUpgrade)
    {
    }

    // This answer decides whether "database" appears in the journal between the pre-database steps
    // and the ordinary ones.
    [[nodiscard]] bool isDatabaseUpgradeNeeded() const override { return m_databaseUpgrade; }
    void upgradeDatabase() override { m_journal.push_back("database"); }
    void finishMigration() override { m_journal.push_back("finish"); }

private:
    // Static, because it runs while the base class is still being constructed. The hook is looked
    // up by the exact step name; a key that matches no step is ignored silently, and its hook
    // never runs.
    static MigrationStep step(std::vector<std::string>& journal, const Hooks& hooks, std::string name, Version version)
    {
        const auto hook = hooks.find(name);
        std::function<void()> then = hook == hooks.end() ? std::function<void()>() : hook->second;
        return {version,
            [&journal, name, then] {
                // The name is written before the hook runs, so a step whose hook throws is still
                // in the journal.
                journal.push_back(name);
                if (then) {
                    then();
                }
            },
            {}};
    }

    std::vector<std::string>& m_journal;
    bool m_databaseUpgrade;
};

class DataMigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log captures in these tests listen to this logger name, so the two must stay equal.
        logging::setDefaultLoggerName("zel-launcher");
        m_folder.writeFile("config/launcher.ini", "[General]\nlanguage=pl-PL\n");
        // A file in a subfolder makes the backup tests cover nested content as well as the top
        // level.
        m_folder.writeFile("config/cache/data.bin", "cached");
    }

    [[nodiscard]] std::string storage() const { return m_folder.filePath("config"); }
    // The backup sits beside the storage, under the same name with ".old" added.
    [[nodiscard]] std::string backup() const { return m_folder.filePath("config.old"); }

    test_support::TemporaryFolder m_folder;
    std::vector<std::string> m_journal;
};

TEST_F(DataMigrationTest, stepsRunInOrderWhenTheyApplyToThePreviousVersion)
{
    struct Case {
        Version previous;
        bool databaseUpgrade;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {Version{2, 4, 9, 9}, false, {"pre 3.0", "step 2.5", "step 3.0", "step 3.0.0.1", "conditional", "finish"}},
        {Version{2, 5, 0, 0}, true, {"pre 3.0", "database", "step 3.0", "step 3.0.0.1", "conditional", "finish"}},
        {Version{3, 0, 0, 0}, false, {"step 3.0.0.1", "finish"}},
        {Version{3, 0, 0, 1}, false, {"finish"}},
    };
    for (const Case& migration : cases) {
        SCOPED_TRACE(fmt::format("{}", migration.previous));
        // The cases share one journal and one storage folder. Only the journal needs resetting,
        // since these steps leave the files alone.
        m_journal.clear();
        RecordingPlan plan(storage(), m_journal, migration.databaseUpgrade);
        migrate(migration.previous, plan);
        EXPECT_EQ(m_journal, migration.expected);
        EXPECT_FALSE(std::filesystem::exists(backup()));
    }
}

TEST_F(DataMigrationTest, anyStepAppliesOnlyBelowAStepsVersionAndWithItsCondition)
{
    RecordingPlan plan(storage(), m_journal);
    EXPECT_TRUE(anyStepApplies(plan.steps(), Version{3, 0, 0, 0}));
    EXPECT_FALSE(anyStepApplies(plan.steps(), Version{3, 0, 0, 1}));
    EXPECT_FALSE(anyStepApplies(plan.steps(), Version{65535, 0, 0, 0}));
    EXPECT_TRUE(anyStepApplies(plan.preDatabaseSteps(), Version{2, 99, 0, 0}));
    // An empty list has nothing to apply, even from the lowest version.
    EXPECT_FALSE(anyStepApplies({}, Version{0, 0, 0, 0}));
    // The conditional step alone: its version says yes, its condition decides.
    const std::vector<MigrationStep> conditional{plan.steps().back()};
    EXPECT_TRUE(anyStepApplies(conditional, Version{2, 0, 0, 0}));
    EXPECT_FALSE(anyStepApplies(conditional, Version{4, 0, 0, 0}));
}

TEST_F(DataMigrationTest, anEarlierBackupIsReplacedByAFreshCopyBeforeTheStepsRun)
{
    m_folder.writeFile("config.old/launcher.ini", "stale");
    // This file has no counterpart in the storage, so it tells a replaced backup from one that was
    // merely copied over.
    m_folder.writeFile("config.old/stale-only.txt", "stale");
    std::vector<std::string> seenInBackup;
    // The first step looks at the backup as it stands while the steps run.
    const std::string backupFolder = backup();
    // A successful run removes the backup, so its content has to be read from inside a step. The
    // hook only collects what it sees, and the checks follow after the run.
    RecordingPlan plan(storage(), m_journal, false,
        {{"pre 3.0", [&] {
              seenInBackup.push_back(contentOf(backupFolder + "/launcher.ini"));
              seenInBackup.push_back(contentOf(backupFolder + "/cache/data.bin"));
              seenInBackup.push_back(std::filesystem::exists(backupFolder + "/stale-only.txt") ? "stale" : "fresh");
          }}});
    const test_support::LogCapture capture("zel-launcher");
    migrate(Version{2, 0, 0, 0}, plan);

    EXPECT_THAT(seenInBackup, ElementsAre("[General]\nlanguage=pl-PL\n", "cached", "fresh"));
    EXPECT_FALSE(std::filesystem::exists(backup()));
    EXPECT_EQ(contentOf(storage() + "/launcher.ini"), "[General]\nlanguage=pl-PL\n");
    EXPECT_TRUE(capture.contains("Starting data migration from 2.0.0.0."));
    EXPECT_TRUE(capture.contains("Backing up storage '" + storage() + "'..."));
    EXPECT_TRUE(capture.contains("Running pre-database migration to 3.0.0.0."));
    EXPECT_TRUE(capture.contains("Running migration to 2.5.0.0."));
    EXPECT_TRUE(capture.contains("Finished data migration."));
    EXPECT_TRUE(capture.contains("Removing old migration storage."));
}

TEST_F(DataMigrationTest, aFailingStepStopsTheRunAndKeepsTheBackup)
{
    const std::string storageFolder = storage();
    RecordingPlan plan(storage(), m_journal, false,
        {{"step 3.0", [storageFolder] {
              // The temporary stream is closed at the end of this statement, so the text is in the
              // file before the exception is thrown.
              std::ofstream(storageFolder + "/launcher.ini", std::ios::binary) << "half-migrated";
              throw std::runtime_error("step failed");
          }}});
    EXPECT_THROW(migrate(Version{2, 0, 0, 0}, plan), std::runtime_error);
    // "step 3.0" is listed because it journals before it throws; the later steps and the finish
    // are missing.
    EXPECT_EQ(m_journal, (std::vector<std::string>{"pre 3.0", "step 2.5", "step 3.0"}));
    // The hook overwrote this file in the storage, so the original text here shows that the copy
    // was made earlier and survived the failure.
    EXPECT_EQ(contentOf(backup() + "/launcher.ini"), "[General]\nlanguage=pl-PL\n");
    EXPECT_EQ(contentOf(backup() + "/cache/data.bin"), "cached");
}

// A launcher writing beside the migration keeps locks and Qt's new copies of its settings in the
// storage only while it writes: they need no backup, and one gone by its copy fails nothing.
TEST_F(DataMigrationTest, theBackupTakesNoSettingsLockNorNewCopyAndAFileGoneByItsCopyFailsNothing)
{
    struct Entry {
        const char* name;
        bool backedUp;
    };
    // A settings copy is left out when exactly six letters follow ".ini.": "AbCdEf" matches, while
    // "AbCdE1" has a digit and "AbCdEfg" and "AbCdE" have the wrong length. Something must also
    // stand before ".ini", so ".ini.abcdef" is backed up, and a file named just "lock" is no lock
    // file. The entry under "cache" shows that the rule holds in subfolders too.
    const Entry entries[] = {
        {"launcher.ini.lock", false},
        {"launcher.ini.lock.rmlock", false},
        {"launcher.ini.AbCdEf", false},
        {"self-update.ini.qwertz", false},
        {"cache/EaAppDetection.ini.ZZZZZZ", false},
        {"launcher.ini.AbCdE1", true},
        {"launcher.ini.AbCdEfg", true},
        {"launcher.ini.AbCdE", true},
        {"notes.txt.abcdef", true},
        {".ini.abcdef", true},
        {"lock", true},
    };
    for (const Entry& entry : entries) {
        m_folder.writeFile(std::string("config/") + entry.name, entry.name);
    }
    const std::string gone = storage() + "/self-update.ini";
    m_folder.writeFile("config/self-update.ini", "[General]\n");
    const test_support::LogCapture capture("zel-launcher");
    // The file is deleted when the log announces its copy, after the backup has found it but
    // before its content is read. That makes the race happen on every run.
    const test_support::ActionOnLine removal(
        "zel-launcher", "Copying file '" + gone + "'", [&gone] { ASSERT_EQ(::unlink(gone.c_str()), 0); });
    std::map<std::string, bool> inBackup;
    const std::string backupFolder = backup();
    RecordingPlan plan(storage(), m_journal, false,
        {{"pre 3.0", [&] {
              // Presence is recorded during the first step, while the backup still exists.
              for (const Entry& entry : entries) {
                  inBackup[entry.name] = std::filesystem::exists(backupFolder + "/" + entry.name);
              }
              inBackup["launcher.ini"] = std::filesystem::exists(backupFolder + "/launcher.ini");
          }}});

    migrate(Version{2, 0, 0, 0}, plan);

    EXPECT_TRUE(removal.ran());
    // Guards the call to back() below, which needs a non-empty journal. Without a step the hook
    // would not have run either, and the map would answer false for every name.
    ASSERT_FALSE(m_journal.empty()) << "no step ran";
    EXPECT_EQ(m_journal.back(), "finish");
    EXPECT_FALSE(capture.contains("Failed to back-up storage"));
    // The plain settings file must still be copied, so the rule for its locks and new copies does
    // not reach too far.
    EXPECT_TRUE(inBackup["launcher.ini"]);
    for (const Entry& entry : entries) {
        EXPECT_EQ(inBackup[entry.name], entry.backedUp) << entry.name;
    }
}

// Reports go to a loopback server through the process's report sender.
class FailedBackupTest : public DataMigrationTest {
protected:
    // The override replaces the base set-up, so that one is called explicitly to create the
    // storage files. The server's reply is scripted before the sender is installed, so it is ready
    // for the first report.
    void SetUp() override
    {
        DataMigrationTest::SetUp();
        m_server.script("POST", m_eventsPath, {test_support::ScriptedReply::ofStatus(204)});
        const std::string base = m_server.httpUrl("");
        problem_reports::ProblemReportSender::install(
            true, [base] { return QString::fromStdString(base); }, "master", "ZELlauncher",
            std::make_unique<problem_reports::internals::QtNetworkAccessManager>(), m_clock);
    }

    // Runs before the fixture's members are destroyed, so the sender is uninstalled while the
    // server and the clock still exist.
    void TearDown() override { problem_reports::ProblemReportSender::uninstall(); }

    // The data object of the one report that reached the server.
    Poco::JSON::Object::Ptr reportedData()
    {
        // The report travels through Qt's network classes, which need a running event loop, so
        // events are processed until the request arrives.
        EXPECT_TRUE(test_support::processEventsUntil([this] { return !m_server.requestsTo(m_eventsPath).empty(); }));
        const auto requests = m_server.requestsTo(m_eventsPath);
        // With any count other than one the test fails here and gets a null pointer, which is why
        // callers assert the result before reading from it.
        if (requests.size() != 1) {
            ADD_FAILURE() << requests.size() << " reports";
            return {};
        }
        Poco::JSON::Object::Ptr body;
        EXPECT_TRUE(json::tryParseObject(requests[0].body, body));
        EXPECT_EQ(body->getValue<std::string>("type"), "client_self_update_failed");
        return body->getObject("data");
    }

    const std::string m_eventsPath = "/clients/60819043817756601/events";
    test_support::TestHttpServer m_server;
    test_support::FakeSteadyClock m_clock;
};

TEST_F(FailedBackupTest, withoutABackupTheFailureIsReportedAndNothingChanges)
{
    // Storage that cannot be copied: it is not there. An earlier backup stays as it was.
    m_folder.writeFile("config.old/launcher.ini", "earlier");
    RecordingPlan plan(m_folder.filePath("missing"), m_journal);
    const std::string missingBackup = m_folder.filePath("missing.old");
    // The plan's storage is "missing", so its backup would be "missing.old". The earlier backup is
    // moved to that name to stand where the run would put its own.
    std::filesystem::rename(backup(), missingBackup);
    const test_support::LogCapture capture("zel-launcher");

    // A failed backup does not throw out of migrate(); it shows only in the log, the report and
    // the empty journal.
    migrate(Version{2, 0, 0, 0}, plan);

    EXPECT_THAT(m_journal, IsEmpty());
    EXPECT_EQ(contentOf(missingBackup + "/launcher.ini"), "earlier");
    EXPECT_TRUE(capture.contains("Failed to back-up storage before upgrade: "));
    const auto data = reportedData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->getValue<std::string>("problem_sub_type"), "failed_data_migration");
    EXPECT_EQ(data->getValue<std::string>("cpp_error_message"), "Failed to back-up storage");
    EXPECT_EQ(data->getValue<std::string>("migrated_from"), "2.0.0.0");
    // The exception text depends on the system, so it is only required to be present.
    EXPECT_FALSE(data->getValue<std::string>("cpp_exception").empty());
    EXPECT_FALSE(data->has("context"));
}

TEST_F(FailedBackupTest, anUnreadableFileStopsTheBackupAndTheSteps)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file, so the copy cannot fail this way";
    }
    const std::string locked = m_folder.writeFile("config/locked.dat", "locked");
    // Without any permission bits the file is still listed in the folder but cannot be opened, so
    // the copy fails partway through the storage.
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    RecordingPlan plan(storage(), m_journal);

    migrate(Version{2, 0, 0, 0}, plan);

    // Restored before the checks, so that an ASSERT returning early cannot leave the file
    // unreadable.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    EXPECT_THAT(m_journal, IsEmpty());
    // No partial backup may remain, even if other files were copied before the locked one.
    EXPECT_FALSE(std::filesystem::exists(backup()));
    const auto data = reportedData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->getValue<std::string>("cpp_error_message"), "Failed to back-up storage");
}

} // namespace
} // namespace zel::data_migration
