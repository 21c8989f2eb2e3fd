/*
 * Runs the component manager end to end against a local HTTP server and real folders: a test
 * publishes versions of the launcher and the updater, downloads them into a staging folder, then
 * moves them into place or rolls them back, and compares files, records, state files and return
 * codes. What one manager leaves for the next lies on disk, so a fresh manager stands for a later
 * process, and some tests use child processes that are ended midway. The usual order is download,
 * check of the pending version, move; a rollback undoes an uncommitted move and finishes a
 * committed one. The tests near the end need no download: they check the tables of return codes
 * and the comparison of versions.
 */
#include "zel/updater_components/ComponentManager.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/http/Certificates.h"
#include "zel/http/HttpClientManager.h"
#include "zel/scheduling/SleepController.h"
#include "zel/single_instance/ApplicationInstance.h"
#include "zel/updater_components/ComponentMover.h"
#include "zel/updater_components/ComponentUpdater.h"
#include "zel/updater_components/ReadyStrategy.h"
#include "zel/updater_components/UpdateFileDownloader.h"
#include "zel/updater_components/UpdaterConfiguration.h"
#include "zel/updater_metadata/ReturnCodeDescriptions.h"
#include "zel/updater_settings/ComponentRecords.h"
#include "zel/updater_shared/NullVisualizator.h"
#include "zel/updater_shared/StateFiles.h"
#include "zel/updater_shared/UpdatableComponent.h"

#include "tests/problem_reports/ReportFixtures.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FullFileSystem.h"
#include "tests/support/common/KillHarness.h"
#include "tests/support/common/ProcessUmask.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/common/ZipArchive.h"
#include "tests/support/fake_updater/FakeUpdater.h"
#include "tests/support/http/SignedOutClient.h"
#include "tests/support/http_server/TestCertificates.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/inherited_descriptors/InheritedDescriptors.h"
#include "tests/support/manifest_signing/TestSigning.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QSettings>

#include <Poco/Message.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/updater_components/ComponentManagerFixtures.h"

namespace zel::updater_components {
namespace {

using namespace manager_testing;

// Two managers share nothing but the folders, the records and the server, which shows that a
// download in one process can be completed by another. Until the move, the installed files and the
// records must stay those of A.
TEST_F(ComponentManagerTest, aDownloadStagesTheChangedFilesAndAMoveInstallsThemAndRewritesTheRecords)
{
    publishB();
    const auto first = manager();
    // UpdatePending, not Successful, is the code that tells the caller a move has to follow;
    // Successful from a download means that nothing was staged.
    ASSERT_EQ(first->downloadAllComponents(m_visualisation), ReturnCode::UpdatePending);

    // The staged tree holds unpacked files at their paths relative to the installed folder, and
    // only those that differ: B's gui/index.html equals the installed one and is therefore absent
    // here.
    EXPECT_EQ(filesBelow(downloadFolder() / launcherId), (Files{{"ZELlauncher", "launcher B"}, {"gui/new.js", "new"}}));
    EXPECT_EQ(filesBelow(downloadFolder() / updaterId), (Files{{"ZELupdater", "updater B"}}));
    EXPECT_EQ(filesBelow(launcherFolder()), launcherA);
    EXPECT_EQ(stateFiles().readState(), updater_shared::UpdateState::Downloaded);
    EXPECT_EQ(stateFiles().readVersionInfo().version, (fundamentals::Version{2, 0, 0, 0}));
    // The version is also kept as plain text with a line end, so the exact bytes are compared
    // rather than a parsed version.
    EXPECT_EQ(fileContent(stateFiles().legacyStateFile().text()), "2.0.0.0\n");
    EXPECT_EQ(requestCount(filesPath(launcherId) + "/gui/index.html.zip"), 0U) << "a current file is not fetched";
    // The records describe what is installed, so staging alone must not raise the version they
    // name.
    EXPECT_EQ(recordedVersion(launcherId), "1.0.0.0");

    // The Move strategy of a later process.
    const auto second = manager();
    // Two components are moved but the count must end at 1: a post-move action belongs to the
    // whole move, not to each component.
    int migrations = 0;
    second->addPostMoveAction([&] {
        ++migrations;
        return ReturnCode::Successful;
    });
    // This manager has no memory of the download, so the pending version has to be established
    // before it may move the staged files.
    ASSERT_EQ(second->verifyPendingVersion(), ReturnCode::Successful);
    ASSERT_EQ(second->moveAllComponents(m_visualisation, false), ReturnCode::Successful);

    EXPECT_EQ(migrations, 1);
    EXPECT_EQ(filesBelow(launcherFolder()), launcherB) << "old-only.txt is removed";
    EXPECT_EQ(filesBelow(updaterFolder()), updaterB);
    EXPECT_TRUE(leftovers().empty()) << fmt::format("{}", fmt::join(leftovers(), ", "));
    // A state file left behind would make a later launch take the finished update for one that is
    // still pending or half done.
    EXPECT_FALSE(fs::exists(stateFiles().stateFile().text()));
    EXPECT_FALSE(fs::exists(stateFiles().inProgressFile().text()));
    EXPECT_EQ(recordedVersion(launcherId), "2.0.0.0");
    EXPECT_EQ(recordedVersion(updaterId), "2.0.0.0");
    // The list is rewritten whole, with absolute paths: it keeps the unchanged gui/index.html,
    // gains gui/new.js and drops old-only.txt. The comparison is ordered, so the order of the
    // entries matters too.
    EXPECT_EQ(updater_settings::readComponentFiles(m_settings, launcherId),
        (std::vector<std::string>{(launcherFolder() / "ZELlauncher").string(),
            (launcherFolder() / "gui/index.html").string(), (launcherFolder() / "gui/new.js").string()}));
    EXPECT_TRUE(m_log.contains("Deleting file '" + (launcherFolder() / "old-only.txt").string() + "'."));
}

TEST_F(ComponentManagerTest, withEveryFileCurrentTheDownloadSucceedsWithoutAStateFileOrAFileRequest)
{
    // A new version number whose files are the installed ones.
    publish(launcherId, "1.0.1.0", launcherA);
    publish(updaterId, "1.0.1.0", updaterA);
    EXPECT_EQ(manager()->downloadAllComponents(m_visualisation), ReturnCode::Successful);
    EXPECT_FALSE(fs::exists(stateFiles().stateFile().text()));
    // The download folder is made even when nothing ends up in it, so its existence is no sign of
    // a pending update; the missing state file is.
    EXPECT_TRUE(fs::is_directory(downloadFolder()));
    EXPECT_TRUE(filesBelow(downloadFolder()).empty());
    // Requests for manifests are expected here. The path decides and not the method, so a mere
    // HEAD below /files/ would fail the test too.
    for (const auto& request : m_server.requests()) {
        EXPECT_FALSE(request.path.starts_with("/files/")) << request.method << " " << request.path;
    }
}

// A component whose version stays is left as it is while nothing else updates; beside another
// component's update its files that differ from its version are staged too, so that the move, which
// checks every file of every component, lands.
TEST_F(ComponentManagerTest, filesOfAComponentWhoseVersionStaysAreBroughtInLineBesideAnotherUpdate)
{
    const fs::path core = updaterFolder() / "lib/core.so";
    const std::vector<std::pair<std::string, std::function<void()>>> damages{
        {"edited",
            [&] {
                writeFiles(updaterFolder(), {{"lib/core.so", "mine"}});
            }},
        {"missing", [&] { fs::remove(core); }},
        {"another version's",
            [&] {
                writeFiles(updaterFolder(), {{"lib/core.so", "core of 0.9"}});
            }},
        {"a folder in its place",
            [&] {
                // The file has to go first, since a folder cannot be created where a regular file
                // stands. The inner folder makes the obstacle non-empty, so removing it takes more
                // than deleting a single entry.
                fs::remove(core);
                fs::create_directories(core / "inside");
            }},
    };
    for (const auto& [description, damage] : damages) {
        SCOPED_TRACE(description);
        m_server.reset();
        // The round before ended with the launcher at B and its record at 2.0.0.0. Folders,
        // version record and file list are all set back to A, or the next damage would be tested
        // against a mixed state.
        for (const auto& folder : {launcherFolder(), updaterFolder(), downloadFolder()}) {
            fs::remove_all(folder);
        }
        writeFiles(launcherFolder(), launcherA);
        writeFiles(updaterFolder(), updaterA);
        // The records of A, as the fixture wrote them.
        updater_settings::writeMountPoint(m_settings, launcherId, {"master", "1.0.0.0"});
        std::vector<std::string> launcherPaths;
        for (const auto& [path, contents] : launcherA) {
            launcherPaths.push_back((launcherFolder() / path).string());
        }
        updater_settings::writeComponentFiles(m_settings, launcherId, launcherPaths);
        m_settings.sync();
        damage();
        publish(launcherId, "1.0.0.0", launcherA);
        publish(updaterId, "1.0.0.0", updaterA);
        // Both published versions equal the recorded ones, so the files are not compared and the
        // damage stays unnoticed: Successful, without a request for the damaged file.
        EXPECT_EQ(manager()->downloadAllComponents(m_visualisation), ReturnCode::Successful);
        EXPECT_EQ(requestCount(filesPath(updaterId) + "/lib/core.so.zip"), 0U);
        EXPECT_FALSE(fs::exists(stateFiles().stateFile().text()));

        publish(launcherId, "2.0.0.0", launcherB);
        ASSERT_EQ(manager()->downloadAllComponents(m_visualisation), ReturnCode::UpdatePending);
        // Exactly the damaged file is staged for the updater; its program is current and is left
        // out even though the component takes part in the move.
        EXPECT_EQ(filesBelow(downloadFolder() / updaterId), (Files{{"lib/core.so", "core"}}));
        const auto mover = manager();
        ASSERT_EQ(mover->verifyPendingVersion(), ReturnCode::Successful);
        ASSERT_EQ(mover->moveAllComponents(m_visualisation, false), ReturnCode::Successful);

        EXPECT_EQ(filesBelow(launcherFolder()), launcherB);
        EXPECT_EQ(filesBelow(updaterFolder()), updaterA);
        // This matters in the last round, where a folder stood in the file's place: it has to be
        // gone together with what it held. In the other rounds the path never existed.
        EXPECT_FALSE(fs::exists(core / "inside"));
        EXPECT_EQ(recordedVersion(launcherId), "2.0.0.0");
        EXPECT_EQ(recordedVersion(updaterId), "1.0.0.0");
        EXPECT_TRUE(leftovers().empty()) << fmt::format("{}", fmt::join(leftovers(), ", "));
        EXPECT_EQ(manager()->downloadAllComponents(m_visualisation), ReturnCode::Successful);
    }
}

// A download that finds the files current may raise a recorded version without any move, but it
// must not lower one. Otherwise an older version on the server would turn the records back.
TEST_F(ComponentManagerTest, theRecordsComeToNameTheVersionInPlaceButNeverAnOlderOneThanTheyName)
{
    // The files in place are those of the version served; the records name an older version of the
    // launcher and a newer one of the updater.
    publish(launcherId, "1.0.1.0", launcherA);
    publish(updaterId, "1.0.1.0", updaterA);
    updater_settings::writeMountPoint(m_settings, updaterId, {"master", "3.0.0.0"});
    m_settings.sync();
    EXPECT_EQ(manager()->downloadAllComponents(m_visualisation), ReturnCode::Successful);
    EXPECT_EQ(recordedVersion(launcherId), "1.0.1.0");
    EXPECT_EQ(recordedVersion(updaterId), "3.0.0.0");
    EXPECT_EQ(filesBelow(launcherFolder()), launcherA);
    EXPECT_EQ(filesBelow(updaterFolder()), updaterA);

    // So the next check has nothing to compare: no file is hashed again.
    const std::size_t logStart = m_log.texts().size();
    EXPECT_EQ(manager()->downloadAllComponents(m_visualisation), ReturnCode::Successful);
    // The texts are kept in one local vector so that both iterators below belong to the same
    // container. Entries before logStart come from the first run, which did compare files and
    // would spoil the check.
    const auto texts = m_log.texts();
    const std::vector<std::string> next(texts.begin() + static_cast<std::ptrdiff_t>(logStart), texts.end());
    // The message is the trace that a comparison of a file leaves in the log, so its absence shows
    // that the versions alone settled the question.
    EXPECT_TRUE(std::none_of(next.begin(), next.end(), [](const std::string& text) {
        return text.find("File up to date: ") != std::string::npos;
    })) << fmt::format("{}", fmt::join(next, "\n"));
    EXPECT_EQ(recordedVersion(updaterId), "3.0.0.0");
}

// The two rounds pin the limit from both sides: success on the third attempt shows that two
// failures are not enough to give up, and exactly three requests in the failing round show that no
// fourth is made.
TEST_F(ComponentManagerTest, aFileIsTriedThreeTimesBeforeTheDownloadFails)
{
    const std::string path = filesPath(launcherId) + "/ZELlauncher.zip";
    for (const bool thirdServes : {true, false}) {
        SCOPED_TRACE(thirdServes ? "two failures, then served" : "three failures");
        m_server.reset();
        publishB();
        // The third reply decides the round: 404, 404, archive gives three requests and
        // UpdatePending, while 404, 404, 404 gives three requests and FailedDownloadingFiles.
        std::vector<ScriptedReply> replies{ScriptedReply::ofStatus(404), ScriptedReply::ofStatus(404)};
        replies.push_back(thirdServes ? ScriptedReply::ok(test_support::zipOf({{"ZELlauncher", "launcher B"}}))
                                      : ScriptedReply::ofStatus(404));
        m_server.script("GET", path, replies);
        // Still running when the third failure comes: it is aborted, not waited for in vain.
        m_server.script("GET", filesPath(launcherId) + "/gui/new.js.zip",
            {ScriptedReply::ok(test_support::zipOf({{"new.js", "new"}}))
                    .withDelayBeforeHeaders(thirdServes ? 0ms : 1500ms)});

        const ReturnCode result = manager()->downloadAllComponents(m_visualisation);

        EXPECT_EQ(requestCount(path), 3U);
        if (thirdServes) {
            EXPECT_EQ(result, ReturnCode::UpdatePending);
            EXPECT_EQ(fileContent(downloadFolder() / launcherId / "ZELlauncher"), "launcher B");
        } else {
            EXPECT_EQ(result, ReturnCode::FailedDownloadingFiles);
            // Without a state file a later launch sees no pending update, so the partly filled
            // download folder is not mistaken for a complete one.
            EXPECT_FALSE(fs::exists(stateFiles().stateFile().text()));
            EXPECT_FALSE(fs::exists(downloadFolder() / launcherId / "gui/new.js"));
            EXPECT_TRUE(m_log.contains("Download failure count exceeded for file 'ZELlauncher'"));
            EXPECT_EQ(requestCount(filesPath(updaterId) + "/ZELupdater.zip"), 0U) << "the next component never starts";
        }
    }
}

TEST_F(ComponentManagerTest, aTricklingFileFailsTheDownloadAfterItsThreeAttemptsWhileASlowSteadyOneArrives)
{
    // A byte every 100 ms moves 4 bytes in a window of 400 ms; the archive of about 140 bytes
    // would take 14 s to trickle in, three times over. 4 bytes every 100 ms move 80 in a window of
    // 2 s, and the archive takes about twice that window: only a stall of the sending thread of
    // over 1.5 s, not a merely slow machine, could bring a window below the floor.
    const std::string path = filesPath(launcherId) + "/ZELlauncher.zip";
    const std::string archive = test_support::zipOf({{"ZELlauncher", "launcher B"}});
    struct Case {
        const char* name;
        // The braces in the rows give the window first and then the bytes it must at least carry,
        // so {400ms, 20} asks for 20 bytes in each 400 ms.
        http::TransferRateFloor floor;
        std::size_t piece;
        std::chrono::milliseconds delay;
        ReturnCode code;
    };
    for (const Case& row : {Case{"trickling", {400ms, 20}, 1, 100ms, ReturnCode::FailedDownloadingFiles},
             Case{"slow and steady", {2000ms, 20}, 4, 100ms, ReturnCode::UpdatePending}}) {
        SCOPED_TRACE(row.name);
        m_server.reset();
        publishB();
        // Only the launcher's program is slowed; its delay between pieces comes on top of an
        // otherwise ordinary reply, so the rate floor is the single thing that tells the two rows
        // apart.
        m_server.script("GET", path, {ScriptedReply::ok(archive).withChunks(row.piece, row.delay)});

        // The steady clock does not jump when the system time is set, which the upper limit on the
        // elapsed time below relies on.
        const auto start = std::chrono::steady_clock::now();
        const ReturnCode result = manager(row.floor)->downloadAllComponents(m_visualisation);
        const auto took = std::chrono::steady_clock::now() - start;

        EXPECT_EQ(result, row.code);
        if (row.code == ReturnCode::FailedDownloadingFiles) {
            // A transfer cut off for slowness counts as a failed attempt like a 404 and falls
            // under the same limit of three. Three windows of 400 ms are about 1.2 s, far less
            // than the 14 s of one whole trickle.
            EXPECT_EQ(requestCount(path), 3U);
            // All three attempts ended before one trickle could have arrived whole.
            EXPECT_LT(took, row.delay * static_cast<long>(archive.size() / row.piece));
            EXPECT_TRUE(m_log.contains("moved fewer than 20 bytes in the last 400 ms"));
            EXPECT_FALSE(fs::exists(stateFiles().stateFile().text()));
        } else {
            // One request is enough: a slow transfer that stays above the floor is neither cut off
            // nor started again.
            EXPECT_EQ(requestCount(path), 1U);
            EXPECT_EQ(fileContent(downloadFolder() / launcherId / "ZELlauncher"), "launcher B");
        }
    }
}

TEST_F(ComponentManagerTest, filesComeFromWhereTheBaseAddressRedirects)
{
    publishB();
    // The address below which a component's files lie is asked once with HEAD, and the redirect
    // found there applies to its single files. Only the launcher's is redirected; the updater's
    // files still come from their usual place.
    m_server.script("HEAD", filesPath(launcherId), {ScriptedReply::redirect("/mirror/" + launcherId)});
    // The mirror path keeps the folders while the archive holds just the bare file name:
    // gui/new.js is served as gui/new.js.zip with one entry, new.js.
    for (const auto& [path, contents] : launcherB) {
        m_server.script("GET", "/mirror/" + launcherId + "/" + path + ".zip",
            {ScriptedReply::ok(test_support::zipOf({{fs::path(path).filename().string(), contents}}))});
    }
    ASSERT_EQ(manager()->downloadAllComponents(m_visualisation), ReturnCode::UpdatePending);
    EXPECT_EQ(requestCount("/mirror/" + launcherId + "/ZELlauncher.zip"), 1U);
    // Checked beside the mirror's count, because a file fetched from both places would also end in
    // the right content.
    EXPECT_EQ(requestCount(filesPath(launcherId) + "/ZELlauncher.zip"), 0U);
    EXPECT_EQ(fileContent(downloadFolder() / launcherId / "ZELlauncher"), "launcher B");
}

// The components are updated as one unit. A failure that concerns only the updater, or one that
// comes after the files were moved, has to take the launcher back to A as well.
TEST_F(ComponentManagerTest, aFailedMoveOrMigrationLeavesEveryComponentAsItWas)
{
    struct Case {
        std::string description;
        // Files of the updater for which the published manifest carries a hash that does not fit
        // their content.
        std::vector<std::string> wrongUpdaterSha256;
        ReturnCode migration;
        ReturnCode expected;
    };
    const std::vector<Case> cases{
        {"the updater's file does not verify", {"ZELupdater"}, ReturnCode::Successful, ReturnCode::VerificationFailed},
        {"the migration fails", {}, ReturnCode::LaunchingMigrationFailed, ReturnCode::LaunchingMigrationFailed},
    };
    // The installed folders are not restored between the rounds. That works only because each
    // round has to end with A in place, which the checks at its end ensure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        m_server.reset();
        publish(launcherId, "2.0.0.0", launcherB);
        publish(updaterId, "2.0.0.0", updaterB, c.wrongUpdaterSha256);
        const auto subject = manager();
        // The wrong hash does not stop the download, which still ends in UpdatePending; it
        // surfaces in the move as VerificationFailed.
        ASSERT_EQ(subject->downloadAllComponents(m_visualisation), ReturnCode::UpdatePending);
        // The reference to the loop's row stays valid because the action runs inside
        // moveAllComponents, within the same round. The code it returns becomes the result of the
        // whole move.
        subject->addPostMoveAction([&] { return c.migration; });

        EXPECT_EQ(subject->moveAllComponents(m_visualisation, false), c.expected);

        // In the migration round the new files were already in place when the action failed, so
        // finding A here means that they were put back and not merely left alone.
        EXPECT_EQ(filesBelow(launcherFolder()), launcherA);
        EXPECT_EQ(filesBelow(updaterFolder()), updaterA);
        EXPECT_FALSE(fs::exists(launcherFolder() / "gui/new.js"));
        EXPECT_TRUE(leftovers().empty()) << fmt::format("{}", fmt::join(leftovers(), ", "));
        EXPECT_EQ(recordedVersion(launcherId), "1.0.0.0");
    }
}

// Modes are brought to 0755 or 0644 and then narrowed by the process umask. Write permission for
// group and others is not taken over from an archive.
TEST_F(ComponentManagerTest, stagedAndInstalledFilesAreReadableOrExecutableWhateverModeTheArchiveRecords)
{
    // Replaced and new files alike; the launcher is a program whatever its archive says.
    const Files launcher{{"ZELlauncher", "launcher B"}, {"gui/index.html", "page B"}, {"gui/new.js", "new"},
        {"tool.sh", "run"}, {"notes.txt", "notes"}};
    const std::map<std::string, unsigned> recorded{
        {"ZELlauncher", 0666}, {"gui/index.html", 0666}, {"gui/new.js", 0777}, {"tool.sh", 0755}, {"notes.txt", 0644}};
    // An executable file becomes 0755 and another one 0644: gui/new.js goes from 0777 to 0755 and
    // gui/index.html from 0666 to 0644. ZELlauncher is recorded as 0666 but still becomes 0755, as
    // it is the component's program.
    const std::map<std::string, unsigned> expected{
        {"ZELlauncher", 0755}, {"gui/index.html", 0644}, {"gui/new.js", 0755}, {"tool.sh", 0755}, {"notes.txt", 0644}};
    publish(launcherId, "2.0.0.0", launcher, {}, recorded);
    publish(updaterId, "2.0.0.0", updaterB, {}, {{"ZELupdater", 0777}, {"lib/core.so", 0666}});
    // The expected modes depend on the environment: 0755 stays 0755 under a umask of 0022 but
    // becomes 0700 under 0077. Reading the real umask keeps the test independent of who runs it.
    const unsigned umask = test_support::processUmask();
    const auto modeOf = [](const fs::path& path) { return static_cast<unsigned>(fs::status(path).permissions()); };

    const auto subject = manager();
    ASSERT_EQ(subject->downloadAllComponents(m_visualisation), ReturnCode::UpdatePending);
    for (const auto& [path, mode] : expected) {
        EXPECT_EQ(modeOf(downloadFolder() / launcherId / path), mode & ~umask) << "staged " << path;
    }
    EXPECT_EQ(modeOf(downloadFolder() / updaterId / "ZELupdater"), 0755U & ~umask);
    // The manager that downloaded may move at once; the check of the pending version is left out
    // here, unlike in the tests where a second manager takes over.
    ASSERT_EQ(subject->moveAllComponents(m_visualisation, false), ReturnCode::Successful);
    // The modes are checked again after the move, since a file that replaces an existing one could
    // otherwise end up with a different mode from the staged copy.
    for (const auto& [path, mode] : expected) {
        EXPECT_EQ(modeOf(launcherFolder() / path), mode & ~umask) << "installed " << path;
    }
    EXPECT_EQ(modeOf(updaterFolder() / "ZELupdater"), 0755U & ~umask);
}

// A Normal run of another process on the fixture's folders: it downloads B, moves both components
// and dies before the move is committed.
const test_support::ProgramEntry normalRunThatDiesBeforeTheCommit{
    "a Normal run that dies before the commit", [](const test_support::EntryArguments& arguments) {
        // The folders come from the parent's arguments, so the child works on the very files that
        // the parent examines afterwards.
        ManagerOnFolders world(arguments);
        const auto downloader = world.manager();
        if (downloader->downloadAllComponents(world.visualisation) != ReturnCode::UpdatePending) {
            std::cerr << "The download did not end in UpdatePending.\n";
            return 2;
        }
        // _Exit ends the process without running destructors or exit handlers, so nothing gets a
        // chance to tidy up or undo, much as in a crash. Exit code 7 marks this intended end; 2
        // stands for a failed download and 1 for a move that came back.
        downloader->addPostMoveAction([]() -> ReturnCode { std::_Exit(7); });
        (void)downloader->moveAllComponents(world.visualisation, false);
        return 1;
    }};

TEST_F(ComponentManagerTest, aRollbackInAnotherProcessUndoesTheMoveOfEveryComponentFromTheRecords)
{
    publishB();
    const test_support::EntryRun normal
        = test_support::runEntry("a Normal run that dies before the commit", folderArguments());
    // Any code but 7 means that the child did not stop at the intended point, and the state below
    // would not be that of a half-finished move.
    ASSERT_EQ(normal.exitCode(), 7) << normal.standardError;
    ASSERT_EQ(filesBelow(launcherFolder()).at("ZELlauncher"), "launcher B") << "the child moved";
    ASSERT_EQ(stateFiles().readState(), updater_shared::UpdateState::InProgress);

    // The Rollback strategy of this process, which never held the movers' lists, with the update
    // service gone: the undo needs no manifest and no staged copy.
    m_server.reset();
    // The old files come back from what the move kept, not from the staged copies. The records of
    // the move lie directly in the download folder, beside the component folders, so they survive
    // this removal.
    fs::remove_all(downloadFolder() / launcherId);
    const auto rollback = manager();
    ASSERT_EQ(rollback->rollbackAllComponents(m_visualisation), ReturnCode::Successful);
    // The reset above also dropped the requests that the child had made, so an entry here could
    // only come from the rollback.
    EXPECT_TRUE(m_server.requests().empty());

    EXPECT_EQ(filesBelow(launcherFolder()), launcherA);
    EXPECT_EQ(filesBelow(updaterFolder()), updaterA);
    EXPECT_TRUE(leftovers().empty()) << fmt::format("{}", fmt::join(leftovers(), ", "));
    EXPECT_FALSE(fs::exists(stateFiles().stateFile().text()));
    EXPECT_FALSE(fs::exists(stateFiles().inProgressFile().text()));
    EXPECT_EQ(recordedVersion(launcherId), "1.0.0.0");
}

// Sweeps a kill over the system calls of a move. Whatever the point, the next launch must succeed
// and leave one whole version; a mixture of A and B is a failure.
TEST_F(ComponentManagerKillTest, aMoveKilledAtAnyStepEndsWhollyOldOrWhollyNewAtTheNextLaunch)
{
    std::map<std::string, int> outcomes;
    // The three parts are run for each kill: put the staged state back, run the move in a child
    // process, then examine what the kill left. Without the first part each run would start from
    // the leftovers of the one before.
    const test_support::KillScenario scenario{[&] { restoreStaged(); }, {"move all components", folderArguments()},
        [&](const test_support::KillRun&) {
            EXPECT_EQ(nextLaunch(), ReturnCode::Successful) << fmt::format("{}", fmt::join(m_log.texts(), "\n"));
            ++outcomes[versionInPlace()];
        }};
    // The number of kills is checked as well, since a sweep that hardly killed anything would pass
    // without testing much.
    EXPECT_GT(test_support::killAtEachSystemCall(scenario, {true, 100000}), 20U);
    // Both endings have to occur, which shows that kills fell on either side of the commit. More
    // than one B is asked for because a run that was not killed also ends in B.
    EXPECT_GT(outcomes["A"], 0) << fmt::format("{}", outcomes);
    EXPECT_GT(outcomes["B"], 1) << fmt::format("{}", outcomes);
}

// Works in two sweeps: the first finds the points at which a killed move is left uncommitted, the
// second kills the rollback of three such states at every step it can.
TEST_F(ComponentManagerKillTest, aRollbackKilledAtAnyStepIsFinishedByTheNextOne)
{
    // The move killed early, half-way and late, each time before it was committed.
    std::vector<std::size_t> inProgress;
    const test_support::KillScenario recordKills{[&] { restoreStaged(); }, {"move all components", folderArguments()},
        [&](const test_support::KillRun& run) {
            // As Ready reads it: the JSON state file first. Uncommitted: no commit yet, and not the
            // end of a finished move either, whose records name B and whose commit is gone.
            if (run.killedAt && fs::exists(stateFiles().inProgressFile().text())
                && stateFiles().readState() == updater_shared::UpdateState::InProgress
                && !fs::exists(downloadFolder() / "move-commit.json") && recordedVersion(launcherId) == "1.0.0.0") {
                // The index is kept so that the same kill can be repeated later; this relies on
                // the move making the same calls again when it starts from the same prepared
                // state.
                inProgress.push_back(run.killedAt->index);
            }
        }};
    (void)test_support::killAtEachSystemCall(recordKills, {true, 100000});
    // With at least three entries the first, the middle and the last are different: for a size of
    // 3 the indexes are 0, 3 / 2 = 1 and 2.
    ASSERT_GE(inProgress.size(), 3U);
    std::size_t rollbackKills = 0;
    for (const std::size_t moveKill : {inProgress.front(), inProgress[inProgress.size() / 2], inProgress.back()}) {
        SCOPED_TRACE("the move killed at counted call " + std::to_string(moveKill));
        // The state the move left, taken once and given to every rollback run.
        const fs::path killed = fs::path(m_snapshots.path()) / ("killed-" + std::to_string(moveKill));
        // The sweep above prepared the folders anew for each run, so the wanted state no longer
        // exists and is produced again by one kill at the recorded call.
        test_support::killOnceAt(recordKills.prepare, recordKills.operation, moveKill);
        fs::create_directories(killed);
        for (const auto& folder : {"Launcher", "Updater", "download"}) {
            // Links are copied as links. Following them would put other files in their place, and
            // the snapshot would differ from what the killed move left.
            fs::copy(root() / folder, killed / folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        }
        const std::string records = fileContent(root() / "self-update.ini");
        const test_support::KillScenario rollback{
            [&] {
                for (const auto& folder : {"Launcher", "Updater", "download"}) {
                    // The folder is removed before copying: fs::copy without an overwrite option
                    // fails on a file that exists, and files missing from the snapshot would
                    // otherwise remain from the previous run.
                    fs::remove_all(root() / folder);
                    fs::copy(killed / folder, root() / folder,
                        fs::copy_options::recursive | fs::copy_options::copy_symlinks);
                }
                restoreRecords(records);
            },
            {"roll back all components", folderArguments()},
            [&](const test_support::KillRun&) {
                // The launch after the killed rollback has to complete it. The version must be A
                // at each kill, because the underlying move was not committed; here, unlike in the
                // killed move, B is no valid ending.
                EXPECT_EQ(nextLaunch(), ReturnCode::Successful) << fmt::format("{}", fmt::join(m_log.texts(), "\n"));
                EXPECT_EQ(versionInPlace(), "A");
            }};
        rollbackKills += test_support::killAtEachSystemCall(rollback, {true, 100000});
    }
    // The sum of the kills over the three rollback sweeps, again to make sure that they really
    // interrupted something.
    EXPECT_GT(rollbackKills, 10U);
}

// A failed undo of one component must neither hide itself nor stop the others. The launcher's
// record is unreadable and the updater's is sound, so the result is a failure while the updater is
// nevertheless restored.
TEST_F(ComponentManagerTest, aRollbackThatCannotRestoreKeepsTheStateFilesForAnotherAttempt)
{
    publishB();
    const auto downloader = manager();
    ASSERT_EQ(downloader->downloadAllComponents(m_visualisation), ReturnCode::UpdatePending);
    // Together with the hand-written records this imitates a move that began and was cut off; no
    // move runs in this test.
    stateFiles().createInProgress();
    std::ofstream(downloadFolder() / (launcherId + ".move-record.json")) << "{ not a record";

    // The updater's move was recorded and half done: its undo is tried although the launcher's fails.
    fs::rename(updaterFolder() / "ZELupdater", updaterFolder() / "ZELupdater.old");
    std::ofstream(updaterFolder() / "ZELupdater") << "updater B";
    std::ofstream(downloadFolder() / (updaterId + ".move-record.json"))
        << R"({"replaced": ["ZELupdater"], "created": []})";

    const auto rollback = manager();
    EXPECT_EQ(rollback->rollbackAllComponents(m_visualisation), ReturnCode::RollbackCleanUpFailed);
    // Both state files have to survive, or the next launch would see no unfinished move and would
    // not try again.
    EXPECT_TRUE(fs::exists(stateFiles().stateFile().text()));
    EXPECT_TRUE(fs::exists(stateFiles().inProgressFile().text()));
    EXPECT_EQ(filesBelow(launcherFolder()), launcherA);
    EXPECT_EQ(filesBelow(updaterFolder()), updaterA) << "every component's undo is tried";
}

// The commit precedes the writing of the records. A failure between the two therefore leaves B in
// place and is finished later, not undone.
TEST_F(ComponentManagerTest, recordsThatCannotBeWrittenFailTheMoveAndTheNextRunFinishesIt)
{
    publishB();
    const auto subject = manager();
    ASSERT_EQ(subject->downloadAllComponents(m_visualisation), ReturnCode::UpdatePending);
    // The records file cannot be replaced while a folder stands in its place.
    const fs::path records = root() / "self-update.ini";
    const std::string kept = fileContent(records);
    fs::remove(records);
    fs::create_directory(records);

    // The code reports a failure although the new files are in place: without the records the
    // update is not complete, and the caller must not take it for done.
    EXPECT_EQ(subject->moveAllComponents(m_visualisation, false), ReturnCode::FailedMovingFiles);
    EXPECT_TRUE(m_log.contains("Could not write the self-update records"));
    // The launcher keeps B because the move was already committed when the records failed.
    EXPECT_EQ(filesBelow(launcherFolder()).at("ZELlauncher"), "launcher B");
    EXPECT_EQ(stateFiles().readState(), updater_shared::UpdateState::InProgress) << "the next Ready comes back";

    // The next launch's Ready picks Rollback, which finishes the committed move instead.
    fs::remove(records);
    std::ofstream(records, std::ios::binary) << kept;
    // The next launch gets a settings object of its own on the restored file, in place of the one
    // through which the failed write went.
    QSettings nextRun(QString::fromStdString(records.string()), QSettings::IniFormat);
    EXPECT_EQ(manager(nextRun)->rollbackAllComponents(m_visualisation), ReturnCode::Successful);
    // Lets m_settings take in what was written through the other settings object before the
    // records are read back.
    m_settings.sync();
    EXPECT_EQ(filesBelow(launcherFolder()), launcherB);
    EXPECT_EQ(filesBelow(updaterFolder()), updaterB);
    EXPECT_EQ(recordedVersion(launcherId), "2.0.0.0");
    EXPECT_TRUE(leftovers().empty()) << fmt::format("{}", fmt::join(leftovers(), ", "));
    EXPECT_FALSE(fs::exists(stateFiles().stateFile().text()));
    EXPECT_FALSE(fs::exists(downloadFolder() / "move-commit.json"));
}

TEST_F(ComponentManagerTest, anUpdateThatRepairsAHalfMoveForwardRemovesItsBackups)
{
    // An earlier move put B's launcher in place and died; its record was then lost.
    fs::rename(launcherFolder() / "ZELlauncher", launcherFolder() / "ZELlauncher.old");
    std::ofstream(launcherFolder() / "ZELlauncher") << "launcher B";
    fs::create_directories(downloadFolder());
    // The record exists but is empty, so nothing tells the manager that ZELlauncher.old is the
    // backup of an earlier move.
    std::ofstream(downloadFolder() / (launcherId + ".move-record.json")) << "";
    publishB();
    const auto subject = manager();
    // The launcher's program already has B's content; gui/new.js and the updater's program are
    // still missing, which keeps the update pending.
    ASSERT_EQ(subject->downloadAllComponents(m_visualisation), ReturnCode::UpdatePending);
    ASSERT_EQ(subject->moveAllComponents(m_visualisation, false), ReturnCode::Successful);

    // The comparison covers the whole folder, so a forgotten ZELlauncher.old would show up here as
    // an extra file.
    EXPECT_EQ(filesBelow(launcherFolder()), launcherB);
    EXPECT_EQ(filesBelow(updaterFolder()), updaterB);
    EXPECT_TRUE(leftovers().empty()) << fmt::format("{}", fmt::join(leftovers(), ", "));
}

// A path that passes through a link must not let the move write outside the installed folder. The
// download still succeeds, since it writes to the staging folder; the refusal comes in the move
// and undoes everything.
TEST_F(ComponentManagerTest, aMoveThroughAFolderLinkLeadingOutOfTheInstalledFolderFailsAndChangesNothing)
{
    // The page's folder lies elsewhere; B changes its index.html and adds a file beside it.
    const test_support::TemporaryFolder elsewhere;
    const fs::path outside = fs::path(elsewhere.path()) / "gui";
    // A rename works only within one file system, so both temporary folders have to lie on the
    // same one.
    fs::rename(launcherFolder() / "gui", outside);
    fs::create_directory_symlink(outside, launcherFolder() / "gui");
    publish(
        launcherId, "2.0.0.0", {{"ZELlauncher", "launcher B"}, {"gui/index.html", "page B"}, {"gui/new.js", "new"}});
    publish(updaterId, "2.0.0.0", updaterB);
    const auto subject = manager();
    ASSERT_EQ(subject->downloadAllComponents(m_visualisation), ReturnCode::UpdatePending);
    // Taken before the move and used instead of launcherA, because gui is now a link and the
    // listing need not look like that of an ordinary folder.
    const Files launcherBefore = filesBelow(launcherFolder());

    EXPECT_EQ(subject->moveAllComponents(m_visualisation, false), ReturnCode::FailedMovingFiles);

    // Both possible traces are excluded: index.html keeps "page" instead of "page B", and no
    // new.js appears beside it.
    EXPECT_EQ(filesBelow(elsewhere.path()), (Files{{"gui/index.html", "page"}}));
    EXPECT_EQ(filesBelow(launcherFolder()), launcherBefore);
    EXPECT_EQ(launcherBefore.at("ZELlauncher"), "launcher A");
    // The link itself has to stay as well; replacing it by a real folder would also be a change to
    // the installation.
    EXPECT_EQ(fs::read_symlink(launcherFolder() / "gui"), outside);
    EXPECT_EQ(filesBelow(updaterFolder()), updaterA);
    EXPECT_TRUE(leftovers().empty()) << fmt::format("{}", fmt::join(leftovers(), ", "));
    EXPECT_EQ(recordedVersion(launcherId), "1.0.0.0");
    EXPECT_TRUE(m_log.contains("gui/index.html' leads out of '" + launcherFolder().string() + "' through a link."));
}

TEST_F(ComponentManagerTest, aDownloadFolderThatIsALinkIsReplacedByAFolderOfItsOwn)
{
    const test_support::TemporaryFolder elsewhere;
    // The second entry lies exactly where a staged updater program would be written. If the link
    // were followed, this file would be overwritten or cleared away.
    const Files theirs{{"theirs.txt", "not ours"}, {updaterId + "/ZELupdater", "not ours either"}};
    struct Case {
        std::string operation;
        std::function<ReturnCode(ComponentManager&)> run;
        ReturnCode expected;
    };
    const std::vector<Case> cases{
        {"download", [&](ComponentManager& subject) { return subject.downloadAllComponents(m_visualisation); },
            ReturnCode::UpdatePending},
        {"prefetch", [&](ComponentManager& subject) { return subject.prefetchUpdater(m_visualisation, false); },
            ReturnCode::Successful},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        m_server.reset();
        publishB();
        // On a link remove_all deletes only the link, and on a real folder its contents too, so
        // this works whichever of the two the round before left.
        fs::remove_all(downloadFolder());
        fs::remove_all(elsewhere.path());
        writeFiles(elsewhere.path(), theirs);
        fs::create_directory_symlink(elsewhere.path(), downloadFolder());

        EXPECT_EQ(c.run(*manager()), c.expected);

        // Replacing the link must not empty its target: the link goes, and the files behind it
        // stay.
        EXPECT_EQ(filesBelow(elsewhere.path()), theirs);
        EXPECT_FALSE(fs::is_symlink(downloadFolder()));
        // A prefetch also stages the changed updater file in the download folder, so the same
        // content is expected after both operations.
        EXPECT_EQ(filesBelow(downloadFolder() / updaterId), (Files{{"ZELupdater", "updater B"}}));
        EXPECT_EQ(filesBelow(updaterFolder()), updaterA);
    }
    // Checked after the loop, when the prefetch has run as the last row; the download alone is not
    // expected to fill this folder.
    EXPECT_EQ(filesBelow(prefetchFolder() / updaterId).at("ZELupdater"), "updater B");
}

// Unlike a download, which stages only what differs, the prefetch has to hold every file of the
// updater, as the copy is to run on its own.
TEST_F(ComponentManagerTest, thePrefetchHoldsTheWholeUpdaterWithItsSignedManifest)
{
    struct Case {
        std::string description;
        std::string version;
        Files published;
        // What is installed while the records name A.
        Files installed = updaterA;
    };
    for (const auto& c :
        std::vector<Case>{{"changed", "2.0.0.0", updaterB}, {"installed is current", "1.0.0.0", updaterA},
            {"installed is not the version the records name", "1.0.0.0", updaterA, updaterB}}) {
        SCOPED_TRACE(c.description);
        m_server.reset();
        writeFiles(updaterFolder(), c.installed);
        // The exact text of the manifest is kept because the prefetch has to store it unchanged; a
        // signature over it would not fit a rewritten one.
        const std::string manifest = publish(updaterId, c.version, c.published);

        EXPECT_EQ(manager()->prefetchUpdater(m_visualisation, false), ReturnCode::Successful);

        const fs::path staged = prefetchFolder() / updaterId;
        Files expected = c.published;
        expected[stagedManifestName] = manifest;
        // Signed here a second time and compared byte for byte, which needs a signature that comes
        // out the same for the same text.
        expected[stagedSignatureName] = test_support::signWithTestKey(manifest);
        EXPECT_EQ(filesBelow(staged), expected);
        EXPECT_EQ(filesBelow(updaterFolder()), c.installed) << "the installed updater is untouched";
        // The staged folder carries its own manifest and signature, so it can be checked by
        // itself, without the server or the installed updater.
        EXPECT_TRUE(verifyStagedComponent(staged.string(), "ZELupdater"));
        EXPECT_FALSE(fs::exists(downloadFolder() / launcherId));
    }
}

TEST_F(ComponentManagerTest, thePrefetchStartsTheVerifiedCopyByItsAbsolutePathWithTheNormalStrategy)
{
    const std::string record = (root() / "runs.txt").string();
    const test_support::ScopedEnvironmentVariable recordRuns(test_support::fakeUpdaterRecordVariable, record);
    // Both starts, the verification's and the detached one, give the copy nothing of this updater
    // but its standard streams.
    const test_support::InheritableDescriptors held;
    const std::string descriptors = (root() / "descriptors.txt").string();
    const test_support::ScopedEnvironmentVariable recordDescriptors(
        test_support::fakeUpdaterDescriptorsVariable, descriptors);
    const fs::path standIn = root() / "stand-in" / "ZELupdater";
    test_support::installFakeUpdater(standIn.string());
    const Files updaterWithStandIn{{"ZELupdater", fileContent(standIn)}, {"lib/core.so", "core"}};

    struct Case {
        std::string description;
        std::string updaterVersion;
        std::string launcherVersion;
        // The started copy stops at once when nothing at all is to be updated.
        bool noUpdatePending;
    };
    const std::vector<Case> cases{
        {"the updater changed: prefetched", "2.0.0.0", "1.0.0.0", false},
        {"only the launcher changed: installed copy", "1.0.0.0", "2.0.0.0", false},
        {"nothing changed: installed copy", "1.0.0.0", "1.0.0.0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        m_server.reset();
        fs::remove(record);
        fs::remove(descriptors);
        // The installed updater is the stand-in too, for the copy made from it.
        writeFiles(updaterFolder(), updaterWithStandIn);
        // The content alone does not make the file a program, so the owner's right to execute it
        // is added.
        fs::permissions(updaterFolder() / "ZELupdater", fs::perms::owner_all, fs::perm_options::add);
        publish(updaterId, c.updaterVersion, updaterWithStandIn);
        publish(launcherId, c.launcherVersion, launcherA);

        ASSERT_EQ(manager()->prefetchUpdater(m_visualisation, true), ReturnCode::Successful);

        // The started copy runs on its own; it records its run when it starts.
        std::vector<test_support::FakeUpdaterRun> runs;
        (void)test_support::pollUntil([&] {
            runs = test_support::readFakeUpdaterRuns(record);
            return runs.size() >= 2;
        });
        ASSERT_EQ(runs.size(), 2U);
        EXPECT_EQ(runs[0].arguments, std::vector<std::string>{"/verify"});
        // Also in the rows where the installed updater is current, the program that runs is the
        // one in the prefetch folder and not the installed one.
        EXPECT_EQ(runs[1].program, (prefetchFolder() / updaterId / "ZELupdater").string());
        EXPECT_EQ(fs::path(runs[1].directory), prefetchFolder() / updaterId);
        const auto& arguments = runs[1].arguments;
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), "/updateStrategy=Normal"), arguments.end());
        // Comparing two truth values checks both directions: the argument has to be there when
        // expected and absent otherwise.
        EXPECT_EQ(
            std::find(arguments.begin(), arguments.end(), "/noUpdatePending") != arguments.end(), c.noUpdatePending);
        // One empty list for each of the two starts: neither inherited a descriptor beyond its
        // standard streams, although inheritable ones are open in this process.
        EXPECT_EQ(
            test_support::waitForDescriptorRecords(descriptors, 2), (std::vector<std::vector<std::string>>{{}, {}}));
    }
}

TEST_F(ComponentManagerTest, anotherUpdaterHoldingTheLockStopsEveryOperationThatChangesFiles)
{
    publishB();
    single_instance::ApplicationInstance otherProcess(m_locks.path(), guardInformation());
    // The result is kept in a variable for the whole test, so that the lock stays held while the
    // operations are tried.
    const auto held = otherProcess.acquire();
    const auto subject = manager();

    EXPECT_EQ(subject->downloadAllComponents(m_visualisation), ReturnCode::UpdaterAlreadyRunning);
    EXPECT_EQ(subject->prefetchUpdater(m_visualisation, false), ReturnCode::UpdaterAlreadyRunning);
    EXPECT_EQ(subject->moveAllComponents(m_visualisation, false), ReturnCode::UpdaterAlreadyRunning);
    EXPECT_EQ(subject->rollbackAllComponents(m_visualisation), ReturnCode::UpdaterAlreadyRunning);
    // The refusal comes before anything is created or fetched, so not even an empty folder may
    // appear.
    EXPECT_FALSE(fs::exists(downloadFolder()));
    EXPECT_FALSE(fs::exists(prefetchFolder()));
    EXPECT_TRUE(m_server.requests().empty());

    // Not pending and not forced: answered before the lock is asked for.
    m_options.setNoUpdatePending();
    EXPECT_EQ(subject->downloadAllComponents(m_visualisation), ReturnCode::UpdateNotNeeded);
}

// A caller can take the lock itself and keep it across several operations. The operations then run
// under that lock and do not give it up when they end, so no other updater can step in between the
// check and the move.
TEST_F(ComponentManagerTest, aLockHeldForTheMoveKeepsEveryOtherUpdaterOutUntilItIsReleased)
{
    publishB();
    ASSERT_EQ(manager()->downloadAllComponents(m_visualisation), ReturnCode::UpdatePending);
    single_instance::ApplicationInstance otherProcess(m_locks.path(), guardInformation());
    {
        // Another updater holds it: the lock is refused.
        auto held = otherProcess.acquire();
        // The code passed in is not what comes back when another updater holds the lock; that case
        // has a result of its own, UpdaterAlreadyRunning.
        EXPECT_EQ(manager()->holdInstanceLock(ReturnCode::FailedMovingFiles), ReturnCode::UpdaterAlreadyRunning);
        // Both releases are made before the block ends, since otherProcess outlives it and must
        // hold nothing when the mover asks for the lock.
        held.value().release();
        otherProcess.releaseMutexes();
    }

    const auto mover = manager();
    ASSERT_EQ(mover->holdInstanceLock(ReturnCode::FailedMovingFiles), ReturnCode::Successful);
    EXPECT_EQ(mover->holdInstanceLock(ReturnCode::FailedMovingFiles), ReturnCode::Successful) << "already held";
    single_instance::ApplicationInstance secondProcess(m_locks.path(), guardInformation());
    // Built by hand instead of through the fixture because it needs an instance guard of its own;
    // with a shared guard the two managers would not compete like separate processes. Names under
    // .invalid do not resolve, so it could fetch no files from there.
    const auto second = std::make_unique<ComponentManager>(m_configuration, m_client, m_settings,
        ComponentManagerEnvironment{.hosts = {.configurationHost = host(), .filesHost = "files.invalid"},
            .updateChannel = "master",
            .testEnvironment = false,
            .instanceGuard = &secondProcess,
            .reports = [](const problem_reports::ProblemReport&) {},
            .transferRateFloor = {}});
    // The operations of the holder run under its lock; every other updater stays out meanwhile.
    ASSERT_EQ(mover->verifyPendingVersion(), ReturnCode::Successful);
    EXPECT_EQ(second->holdInstanceLock(ReturnCode::FailedMovingFiles), ReturnCode::UpdaterAlreadyRunning);
    EXPECT_EQ(second->moveAllComponents(m_visualisation, false), ReturnCode::UpdaterAlreadyRunning);
    ASSERT_EQ(mover->moveAllComponents(m_visualisation, false), ReturnCode::Successful);
    EXPECT_EQ(filesBelow(launcherFolder()), launcherB);
    // The finished move has not released the lock: it belongs to the caller who took it, until
    // releaseInstanceLock.
    EXPECT_EQ(second->rollbackAllComponents(m_visualisation), ReturnCode::UpdaterAlreadyRunning);

    mover->releaseInstanceLock();
    EXPECT_EQ(second->holdInstanceLock(ReturnCode::FailedMovingFiles), ReturnCode::Successful);
}

// Nothing staged can be read from such a folder; the move says so and claims no metadata failure.
TEST_F(ComponentManagerTest, aMoveWhoseDownloadFolderIsNoFolderNamesItAndFailsWithoutFetchingAnything)
{
    // Something is published on purpose, so that the empty list of requests below shows a decision
    // not to ask and not a lack of anything to find.
    publishB();
    const fs::path aFile = root() / "a-file";
    std::ofstream(aFile) << "not a folder";
    const std::vector<std::pair<std::string, std::function<void()>>> cases{
        {"a file in its place", [&] { std::ofstream(downloadFolder()) << "not a folder"; }},
        {"a link to a file in its place", [&] { fs::create_symlink(aFile, downloadFolder()); }},
    };
    for (const auto& [description, replace] : cases) {
        SCOPED_TRACE(description);
        // The path may not exist yet, which remove_all accepts. In the second round it deletes the
        // plain file that the first one put there.
        fs::remove_all(downloadFolder());
        replace();
        // A capture for each round, so that a message from the first case cannot satisfy the check
        // in the second.
        const test_support::DefaultLoggerCapture log{"zel-updater"};
        EXPECT_EQ(manager()->verifyPendingVersion(), ReturnCode::FailedMovingFiles);
        EXPECT_TRUE(
            log.contains("The download folder '" + downloadFolder().string() + "' cannot be used. Not a directory",
                Poco::Message::PRIO_ERROR))
            << fmt::format("{}", fmt::join(log.texts(), "\n"));
        EXPECT_FALSE(log.contains("Failed to obtain metadata."));
        EXPECT_TRUE(m_server.requests().empty()) << "no manifest is fetched for a move that cannot be made";
        // In the case of the link this shows that its target was neither written to nor removed.
        EXPECT_EQ(fileContent(aFile), "not a folder");
        EXPECT_EQ(filesBelow(launcherFolder()), launcherA);
    }
}

// Every operation of a manager on the fixture's folders, with a full file system in place of its
// folder of locks, in another process; their codes on standard error.
const test_support::ProgramEntry everyOperationWithoutSpaceForTheLock{
    "every operation without space for the lock", [](const test_support::EntryArguments& arguments) {
        // First: a process cannot enter a user namespace of its own once it has threads.
        test_support::mountFullFileSystems({arguments.at(1)});
        ManagerOnFolders world(arguments);
        const auto subject = world.manager();
        // The elements of a braced list are evaluated from left to right, so the operations run in
        // this order and the printed codes can be compared as one text.
        const std::vector<ReturnCode> codes{subject->downloadAllComponents(world.visualisation),
            subject->prefetchUpdater(world.visualisation, false),
            subject->moveAllComponents(world.visualisation, false),
            subject->rollbackAllComponents(world.visualisation)};
        std::cerr << fmt::format("{}", fmt::join(codes, ", ")) << "\n";
        // The exit code only says that all four operations came back; the parent judges their
        // results by the text on standard error.
        return 0;
    }};

// The downloads never began, so their code names the folders' set-up, not a download.
TEST_F(ComponentManagerTest, aLockThatCannotBeMadeForWantOfSpaceFailsEveryOperationWithoutClaimingADownload)
{
    if (!test_support::canMountFullFileSystems()) {
        GTEST_SKIP() << "This machine lets no process mount a file system, not even in namespaces of its own.";
    }
    publishB();
    const test_support::EntryRun run
        = test_support::runEntry("every operation without space for the lock", folderArguments());
    EXPECT_EQ(run.exitCode(), 0) << run.standardError;
    EXPECT_NE(run.standardError.find(
                  "SetUpVessaDirectoriesFailed, SetUpVessaDirectoriesFailed, FailedMovingFiles, FailedMovingFiles"),
        std::string::npos)
        << run.standardError;
    EXPECT_EQ(filesBelow(launcherFolder()), launcherA);
    EXPECT_EQ(filesBelow(updaterFolder()), updaterA);
    EXPECT_FALSE(fs::exists(downloadFolder()));
    EXPECT_FALSE(fs::exists(prefetchFolder()));
    EXPECT_TRUE(m_server.requests().empty());
}

// The tables are checked directly, since many of these outcomes are hard to bring about with real
// folders and a server.
TEST(ComponentManagerTables, mapEveryOutcomeToTheReturnCodeOfTheOperation)
{
    using M = MetadataRetrievalResult;
    for (const auto& [result, code] : std::vector<std::pair<M, ReturnCode>>{{M::OK, ReturnCode::Successful},
             {M::ParsingError, ReturnCode::FailedParsingMetadata},
             {M::FirewallSuspected, ReturnCode::FailedDownloadFirewallSuspected},
             {M::Unknown, ReturnCode::FailedDownloadMetadata}, {M::Timeout, ReturnCode::FailedDownloadMetadata},
             {M::OtherError, ReturnCode::FailedDownloadMetadata},
             {M::InvalidManifestSignature, ReturnCode::FailedDownloadMetadata}}) {
        EXPECT_EQ(internals::retrievalReturnCode(result), code) << static_cast<int>(result);
    }
    using U = ComponentUpdateResult;
    struct UpdateCase {
        int result;
        ReturnCode download;
        ReturnCode prefetch;
    };
    // The results are given as numbers and cast to the enumeration. Download and prefetch agree on
    // 0 to 7 and differ only on 8, which a download counts as success and a prefetch reports as
    // PrefetchFailed.
    for (const auto& c : std::vector<UpdateCase>{{0, ReturnCode::Successful, ReturnCode::Successful},
             {1, ReturnCode::Successful, ReturnCode::Successful},
             {2, ReturnCode::FailedDownloadMetadata, ReturnCode::FailedDownloadMetadata},
             {3, ReturnCode::FailedDownloadingFiles, ReturnCode::FailedDownloadingFiles},
             {4, ReturnCode::FailedDownloadingFiles, ReturnCode::FailedDownloadingFiles},
             {5, ReturnCode::FailedDownloadingFiles, ReturnCode::FailedDownloadingFiles},
             {6, ReturnCode::FailedMovingFiles, ReturnCode::FailedMovingFiles},
             {7, ReturnCode::Successful, ReturnCode::Successful},
             {8, ReturnCode::Successful, ReturnCode::PrefetchFailed}}) {
        EXPECT_EQ(internals::downloadReturnCode(static_cast<U>(c.result)), c.download) << c.result;
        EXPECT_EQ(internals::prefetchReturnCode(static_cast<U>(c.result)), c.prefetch) << c.result;
    }
    // Only 3 has a code of its own for a failed verification. Value 9 shows that a result beyond
    // the first four is still reported as a failed move and not as success.
    for (const auto& [result, code] : std::vector<std::pair<int, ReturnCode>>{{0, ReturnCode::Successful},
             {1, ReturnCode::FailedMovingFiles}, {2, ReturnCode::FailedMovingFiles},
             {3, ReturnCode::VerificationFailed}, {9, ReturnCode::FailedMovingFiles}}) {
        EXPECT_EQ(internals::moverReturnCode(ComponentMoverResult{result}), code) << result;
    }
}

// Checks the decision that precedes every comparison of files. It is made from the versions, the
// channels and the test environment flag, so nothing is published here.
TEST_F(ComponentManagerTest, theNeedCheckComparesVersionsAndChannels)
{
    struct Case {
        std::string local;
        std::string installedChannel;
        std::string remote;
        std::string channel;
        bool testEnvironment;
        bool needed;
    };
    const std::vector<Case> cases{
        {"2.1.0.0", "master", "2.1.0.0", "master", false, false},
        {"2.1.0.0", "master", "2.1.0.0", "master", true, true},
        {"2.1.0.0", "master", "2.1.0.1", "master", false, true},
        {"2.1.0.0", "master", "2.0.9.0", "master", false, false},
        {"2.1.0.0", "master", "2.0.9.0", "beta", false, true},
        {"2.1.0.0", "master", "2.1.0.0", "beta", false, false},
        {"2.1.0.0", "master", "abc", "master", false, true},
    };
    UpdateFileDownloader downloader(m_client);
    for (const auto& c : cases) {
        auto component = std::make_shared<updater_shared::UpdatableComponent>(
            launcherId, c.local, c.installedChannel, launcherFolder().string(), c.channel);
        // Set by hand in place of a version read from a manifest, which lets the row choose it
        // freely.
        component->remoteVersion = c.remote;
        ComponentUpdater updater(component, m_configuration, downloader, m_client, c.testEnvironment);
        EXPECT_EQ(updater.isUpdateNeeded(), c.needed) << c.local << " " << c.remote << " " << c.channel;
    }
}

} // namespace
} // namespace zel::updater_components
