/*
 * Checks when the commit record of a move may be trusted to finish that move, and how its backups
 * are then deleted. A commit has to fit the configured components, then the pending update, then
 * the files and records in place; readCommittedMove turns to the copy when the commit itself
 * fails. The fixture's commit(), configured() and pending() agree with each other and with the
 * files it writes. Most tests change one detail of them and expect a TracedError, so a change to
 * the fixture touches nearly all of them.
 */
#include "zel/updater_components/RecordChecks.h"

#include "zel/error_handling/TracedError.h"
#include "zel/updater_components/MoveCommit.h"
#include "zel/updater_components/MoveRecord.h"
#include "zel/updater_components/MoveSettlement.h"
#include "zel/updater_components/Trash.h"
#include "zel/updater_shared/ManifestFilePaths.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QCryptographicHash>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace zel::updater_components {
namespace {

namespace fs = std::filesystem;

const std::string launcherId = "desktop-zel-launcher";
const std::string updaterId = "desktop-zel-updater";
// The MD5 digest of what the fixture's files hold.
const std::string inPlaceDigest = QCryptographicHash::hash("in place", QCryptographicHash::Md5).toHex().toStdString();

class RecordChecksTest : public ::testing::Test {
protected:
    RecordChecksTest()
    {
        fs::create_directories(launcher() / "gui");
        fs::create_directories(updater());
        fs::create_directories(outside() / "gui");
        // The commit's move in place, the records not yet rewritten for the launcher: its files,
        // the backup its move record names and a file of the version it replaces.
        for (const auto& path : {launcher() / "ZELlauncher", launcher() / "gui/index.html",
                 launcher() / "gui/index.html.old", launcher() / "old-only.txt", updater() / "ZELupdater"}) {
            std::ofstream(path) << "in place";
        }
    }

    [[nodiscard]] fs::path launcher() const { return fs::path(m_root.path()) / "Launcher"; }
    [[nodiscard]] fs::path updater() const { return fs::path(m_root.path()) / "Updater"; }
    [[nodiscard]] fs::path outside() const { return m_outside.path(); }
    // Maps each component to its install folder. A commit may name no other component and no other
    // folder.
    [[nodiscard]] ConfiguredComponents configured() const
    {
        return {{launcherId, launcher().string()}, {updaterId, updater().string()}};
    }

    // What a move of both components commits.
    [[nodiscard]] MoveCommit commit() const
    {
        MoveCommit result;
        // The paths in a commit are absolute. The order is files, links with their targets, files
        // to remove, links to remove, and last whether the component was moved.
        result.components.push_back({launcherId, launcher().string(), "master", "2.0.0.0",
            {(launcher() / "ZELlauncher").string(), (launcher() / "gui/index.html").string()},
            {{(launcher() / "gui/current").string(), "gui"}}, {(launcher() / "old-only.txt").string()},
            {(launcher() / "old-link").string()}, true});
        result.components.push_back({updaterId, updater().string(), "beta-2", "2.0.0.0",
            {(updater() / "ZELupdater").string()}, {}, {}, {}, false});
        return result;
    }

    // An update to 2.0.0.0 on "beta-2" whose launcher move left its record; the records name the
    // launcher's version before it and the updater's of the commit.
    [[nodiscard]] PendingUpdate pending() const
    {
        return {{{launcherId, fundamentals::Version::parse("2.0.0.0")}}, {"beta-2", "master"}, {launcherId},
            {{launcherId, {{"gui/index.html"}, {"ZELlauncher"}, "2.0.0.0"}}},
            {{launcherId, {"1.0.0.0", {(launcher() / "ZELlauncher").string(), (launcher() / "old-only.txt").string()}}},
                {updaterId, {"2.0.0.0", {(updater() / "ZELupdater").string()}}}}};
    }

    test_support::DefaultLoggerCapture m_log{"zel-updater"};
    test_support::TemporaryFolder m_root;
    test_support::TemporaryFolder m_outside;
};

TEST_F(RecordChecksTest, anInstalledPathIsTheInstallFolderJoinedWithAManifestPathThatNoLinkLeadsOut)
{
    fs::create_directory_symlink(outside() / "gui", launcher() / "elsewhere");
    // The path has to be spelled exactly as a join would give it: "gui/./index.html" is refused
    // although it means an installed file. "Launcher-other/file" shows that a shared text prefix
    // is not enough; the separator has to follow the folder. The path with a null character is
    // refused because system calls would end at it and see only "gui". A file that does not exist
    // yet is accepted.
    const std::vector<std::pair<std::string, bool>> cases{
        {(launcher() / "ZELlauncher").string(), true},
        {(launcher() / "gui/index.html").string(), true},
        {(launcher() / "not-yet/made.txt").string(), true},
        {launcher().string(), false},
        {(launcher() / "../Updater/ZELupdater").string(), false},
        {(launcher() / "gui/./index.html").string(), false},
        {(launcher() / "gui\\index.html").string(), false},
        {(outside() / "victim.txt").string(), false},
        {launcher().string() + "-other/file", false},
        {"Launcher/ZELlauncher", false},
        {(launcher() / "elsewhere/index.html").string(), false},
        {(launcher() / "gui").string() + std::string(1, '\0') + "x", false},
        {"", false},
    };
    for (const auto& [path, installed] : cases) {
        EXPECT_EQ(isInstalledPath(launcher().string(), path), installed) << path;
    }
}

TEST_F(RecordChecksTest, aCommitPassesOnlyWithTheConfiguredComponentsAndPathsInsideTheirFolders)
{
    // The unchanged commit has to pass first; otherwise the rows below would prove nothing about
    // their change.
    EXPECT_NO_THROW(checkMoveCommit(commit(), configured()));
    const std::string victim = (outside() / "victim.txt").string();
    // Each row spoils one field. Files, links, old files and old links are all held to the folder
    // of their own component, so the updater may not name the launcher's file even though that
    // folder is configured too.
    const std::vector<std::pair<std::string, std::function<void(MoveCommit&)>>> cases{
        {"an unknown component", [](MoveCommit& c) { c.components[0].id = "desktop-other"; }},
        {"the component ..", [](MoveCommit& c) { c.components[0].id = ".."; }},
        {"a component named twice", [](MoveCommit& c) { c.components[1].id = launcherId; }},
        {"a component this run is not for", [&](MoveCommit&) {}},
        {"another install folder", [&](MoveCommit& c) { c.components[0].installPath = outside().string(); }},
        {"an install folder through ..",
            [&](MoveCommit& c) { c.components[0].installPath = (updater() / "../Launcher/..").string(); }},
        {"a channel that is none", [](MoveCommit& c) { c.components[0].channel = "../../x"; }},
        {"a version that is none", [](MoveCommit& c) { c.components[0].version = "two"; }},
        {"a file outside", [&](MoveCommit& c) { c.components[0].files.push_back(victim); }},
        {"an old file outside", [&](MoveCommit& c) { c.components[1].oldFiles.push_back(victim); }},
        {"an old link outside", [&](MoveCommit& c) { c.components[0].oldSymlinks.push_back(victim); }},
        {"a link outside", [&](MoveCommit& c) { c.components[0].symlinks.emplace(victim, "x"); }},
        {"a file of the other component",
            [&](MoveCommit& c) { c.components[1].files.push_back((launcher() / "ZELlauncher").string()); }},
    };
    for (const auto& [description, change] : cases) {
        SCOPED_TRACE(description);
        MoveCommit changed = commit();
        change(changed);
        ConfiguredComponents components = configured();
        // This row leaves the commit alone and takes the updater out of the configuration instead.
        // It is recognised by its description, so renaming the row here or in the table alone
        // would disable it.
        if (description == "a component this run is not for") {
            components.erase(updaterId);
        }
        EXPECT_THROW(checkMoveCommit(changed, components), error_handling::TracedError);
    }
}

TEST_F(RecordChecksTest, aDamagedCommitLeavesItsCopyAndOnlyAWholeCheckedCopyIsUsed)
{
    const fs::path download = fs::path(m_root.path()) / "download";
    fs::create_directories(download);
    // With neither file there, present is false: no move was committed. The cases below differ
    // from this by present being true with no usable commit, which means damage.
    EXPECT_FALSE(readCommittedMove(download.string(), configured(), pending()).present);

    writeMoveCommit(commit(), download.string());
    // writeMoveCommit has left both the commit and its copy. Only the first is overwritten, with
    // valid JSON of the wrong content, so the two components found next must come from the copy.
    std::ofstream(moveCommitPath(download.string()), std::ios::trunc) << R"({"components": [{"id": 5}]})";
    const CommittedMove fromCopy = readCommittedMove(download.string(), configured(), pending());
    ASSERT_TRUE(fromCopy.commit.hasValue());
    EXPECT_EQ(fromCopy.commit.value().components.size(), 2U);

    std::ofstream(moveCommitCopyPath(download.string()), std::ios::trunc) << "";
    const CommittedMove neither = readCommittedMove(download.string(), configured(), pending());
    EXPECT_TRUE(neither.present);
    EXPECT_FALSE(neither.commit.hasValue());
    EXPECT_FALSE(neither.damage.empty());

    // The digests of its files come back with it; as many as there are files, or it is damaged.
    MoveCommit digested = commit();
    // The updater has one file, so one digest is right. The second one added below makes two
    // digests for one file; as that commit is written to both places, no good copy remains to fall
    // back on.
    digested.components[1].digests = {inPlaceDigest};
    writeMoveCommit(digested, download.string());
    const CommittedMove withDigests = readCommittedMove(download.string(), configured(), pending());
    ASSERT_TRUE(withDigests.commit.hasValue());
    EXPECT_EQ(withDigests.commit.value().components[1].digests, digested.components[1].digests);
    digested.components[1].digests.push_back(inPlaceDigest);
    writeMoveCommit(digested, download.string());
    EXPECT_FALSE(readCommittedMove(download.string(), configured(), pending()).commit.hasValue());

    // Whole, but for a run that is not for the updater.
    writeMoveCommit(commit(), download.string());
    EXPECT_FALSE(
        readCommittedMove(download.string(), {{launcherId, launcher().string()}}, pending()).commit.hasValue());

    // Both the commit and its copy have to go. A copy left behind would be taken for a committed
    // move on the next read, and present would stay true.
    EXPECT_TRUE(removeMoveCommit(download.string()));
    EXPECT_FALSE(readCommittedMove(download.string(), configured(), pending()).present);
}

TEST_F(RecordChecksTest, onlyTheCommitOfThePendingUpdateIsUsed)
{
    // The commit has the launcher on "master" and the updater on "beta-2". Both are among the
    // pending channels, so the components need not share one.
    EXPECT_NO_THROW(checkCommitIsPending(commit(), pending()));
    // State files that name no version leave the version unchecked.
    EXPECT_NO_THROW(checkCommitIsPending(commit(), {{}, {"beta-2", "master"}, {launcherId, updaterId}}));
    // A newer version is refused just like an older one; the version has to be equal. The last row
    // drops the launcher, whose move record shows that this update did move it, so a commit
    // without it cannot be the right one.
    const std::vector<std::pair<std::string, std::function<void(MoveCommit&)>>> cases{
        {"an older version", [](MoveCommit& c) { c.components[0].version = "1.0.0.0"; }},
        {"a newer version", [](MoveCommit& c) { c.components[0].version = "2.0.0.1"; }},
        {"another channel", [](MoveCommit& c) { c.components[1].channel = "beta-3"; }},
        {"without the component whose move record is there",
            [](MoveCommit& c) { c.components.erase(c.components.begin()); }},
    };
    for (const auto& [description, change] : cases) {
        SCOPED_TRACE(description);
        MoveCommit changed = commit();
        change(changed);
        EXPECT_THROW(checkCommitIsPending(changed, pending()), error_handling::TracedError);
    }

    // Whole and checked, but another update's: the copy of the pending one is used; with no such
    // copy, the commit is damaged.
    const fs::path download = fs::path(m_root.path()) / "download";
    const fs::path elsewhere = fs::path(m_root.path()) / "elsewhere";
    fs::create_directories(download);
    fs::create_directories(elsewhere);
    MoveCommit older = commit();
    older.components[0].version = "1.0.0.0";
    // Written to a folder of its own, because writing it to the download folder would replace the
    // copy as well. Copying just the commit file over leaves the pending update's copy in place.
    writeMoveCommit(older, elsewhere.string());
    writeMoveCommit(commit(), download.string());
    fs::copy_file(
        moveCommitPath(elsewhere.string()), moveCommitPath(download.string()), fs::copy_options::overwrite_existing);
    const CommittedMove fromCopy = readCommittedMove(download.string(), configured(), pending());
    ASSERT_TRUE(fromCopy.commit.hasValue());
    EXPECT_EQ(fromCopy.commit.value().components[0].version, "2.0.0.0");

    // Now the copy belongs to the older update too, so nothing usable is left. The damage text has
    // to say that the version was the cause.
    fs::copy_file(moveCommitCopyPath(elsewhere.string()), moveCommitCopyPath(download.string()),
        fs::copy_options::overwrite_existing);
    const CommittedMove neither = readCommittedMove(download.string(), configured(), pending());
    EXPECT_TRUE(neither.present);
    EXPECT_FALSE(neither.commit.hasValue());
    EXPECT_NE(neither.damage.find("not the pending 2.0.0.0"), std::string::npos) << neither.damage;
}

TEST_F(RecordChecksTest, aCommitIsUsedOnlyWhereWhatIsInPlaceAgreesWithIt)
{
    EXPECT_NO_THROW(checkCommitIsInPlace(commit(), pending()));
    MoveCommit digested = commit();
    // The launcher has two files and so needs two digests, in whatever order since both files hold
    // the same text.
    digested.components[0].digests = {inPlaceDigest, inPlaceDigest};
    EXPECT_NO_THROW(checkCommitIsInPlace(digested, pending()));
    // The settling further on: the launcher's redundant file gone and its records rewritten, then
    // its backup and its move record gone.
    PendingUpdate settled = pending();
    // An interrupted settling must be able to resume from each of its steps, so the check has to
    // pass here and again below. The rewritten record now names the commit's version and files,
    // which is why the backup and the move record are no longer needed as evidence.
    settled.records[launcherId] = {"2.0.0.0", commit().components[0].files};
    fs::remove(launcher() / "old-only.txt");
    EXPECT_NO_THROW(checkCommitIsInPlace(commit(), settled));
    fs::remove(launcher() / "gui/index.html.old");
    settled.moveRecords.clear();
    EXPECT_NO_THROW(checkCommitIsInPlace(commit(), settled));

    struct Case {
        std::string description;
        std::function<void(MoveCommit&, PendingUpdate&)> change;
    };
    // Rows change the commit, the pending records or the files on disk. For the launcher, whose
    // record is still the old one, the move record and the backup are the only proof that its new
    // files are in place; taking away either one is refused. The updater has no move record, so
    // its installed record has to match the commit in version and in files.
    const std::vector<Case> cases{
        {"a file of the commit not in place",
            [&](MoveCommit& c, PendingUpdate&) { c.components[1].files.push_back((updater() / "gone").string()); }},
        {"a move record naming a file the commit does not",
            [](MoveCommit&, PendingUpdate& p) { p.moveRecords[launcherId].created.push_back("gui/new.js"); }},
        {"a move record naming a folder the commit has no file in",
            [](MoveCommit&, PendingUpdate& p) { p.moveRecords[launcherId].created.push_back("lang"); }},
        {"the records not rewritten and no move record",
            [](MoveCommit&, PendingUpdate& p) { p.moveRecords.erase(launcherId); }},
        {"the records not rewritten and a backup gone",
            [&](MoveCommit&, PendingUpdate&) { fs::remove(launcher() / "gui/index.html.old"); }},
        {"the records naming another version and no move record",
            [](MoveCommit&, PendingUpdate& p) { p.records[updaterId].version = "1.0.0.0"; }},
        {"the records naming other files and no move record",
            [](MoveCommit&, PendingUpdate& p) { p.records[updaterId].files.clear(); }},
        // The records name the updater's part, not the launcher's: the updater's version did not change.
        {"the records naming a component whose move put files in place while another's are not rewritten",
            [](MoveCommit& c, PendingUpdate&) { c.components[1].moved = true; }},
        {"the records naming a component with a backup beside its files while another's are not rewritten",
            [&](MoveCommit&, PendingUpdate&) { std::ofstream(updater() / "ZELupdater.old") << "older"; }},
        {"a file in place that does not have the digest the commit gives",
            [](MoveCommit& c, PendingUpdate&) { c.components[1].digests = {std::string(32, '0')}; }},
        // An older update's commit as the records name it, the version it replaced still in place.
        {"the records naming the commit with a file it would remove left",
            [&](MoveCommit& c, PendingUpdate& p) {
                c.components[1].oldFiles.push_back((updater() / "newer-only.txt").string());
                std::ofstream(updater() / "newer-only.txt") << "of the version in place";
                p.records[updaterId] = {"2.0.0.0", c.components[1].files};
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // The commit and the pending update are built anew for each row, but the disk is not. The
        // steps before the table and the earlier rows have removed or added files, so these lines
        // restore the backup and the old file and clear the updater's extras. Removing a file that
        // is absent is no error.
        for (const auto& path : {launcher() / "gui/index.html.old", launcher() / "old-only.txt"}) {
            std::ofstream(path) << "in place";
        }
        fs::remove(updater() / "newer-only.txt");
        fs::remove(updater() / "ZELupdater.old");
        MoveCommit changed = commit();
        PendingUpdate pendingChanged = pending();
        c.change(changed, pendingChanged);
        EXPECT_THROW(checkCommitIsInPlace(changed, pendingChanged), error_handling::TracedError);
    }

    // A file the commit would remove may stay where the removal keeps it: no component moved, or
    // an uninstaller file of the launcher's folder.
    MoveCommit kept = commit();
    PendingUpdate keptPending = pending();
    // The launcher's record is set to the commit's version below, so files it would have removed
    // count as leftovers. One is an ordinary file and the other an uninstaller file, to tell apart
    // the two reasons for staying.
    kept.components[0].oldFiles = {(launcher() / "old-only.txt").string(), (launcher() / "unins000.dat").string()};
    std::ofstream(launcher() / "unins000.dat") << "uninstaller";
    keptPending.records[launcherId] = {"2.0.0.0", kept.components[0].files};
    kept.components[1].oldFiles.push_back((updater() / "newer-only.txt").string());
    std::ofstream(updater() / "newer-only.txt") << "of the version in place";
    // The launcher counts as moved and ordinary old files are still there, so the commit is
    // refused. With moved set to false no component has moved, and the very same files are
    // allowed.
    EXPECT_THROW(checkCommitIsInPlace(kept, keptPending), error_handling::TracedError);
    kept.components[0].moved = false;
    EXPECT_NO_THROW(checkCommitIsInPlace(kept, keptPending));
    // Moved again, but now the uninstaller file is the only old file left on disk, and that one
    // alone does not lead to a refusal.
    kept.components[0].moved = true;
    kept.components[1].oldFiles.clear();
    fs::remove(launcher() / "old-only.txt");
    EXPECT_NO_THROW(checkCommitIsInPlace(kept, keptPending));
}

// A manifest that writes "newgui//b.js" and "gui\\index.html": the record that the move leaves, or
// one an earlier updater left with the manifest's spelling, names the commit's files and folders.
TEST_F(RecordChecksTest, aMoveRecordNamesTheCommitsPathsHoweverTheManifestWroteThem)
{
    fs::create_directories(launcher() / "newgui");
    std::ofstream(launcher() / "newgui/b.js") << "in place";
    MoveCommit withFolder = commit();
    // joinManifestPath brings the doubled slash into the form the commit uses. The move records
    // below have to arrive at the same path from their own spelling.
    withFolder.components[0].files.push_back(updater_shared::joinManifestPath(launcher(), "newgui//b.js").string());
    const std::string recordPath = (fs::path(m_root.path()) / "launcher.move-record.json").string();
    // The first record is spelled cleanly. The second has a backslash, written twice because JSON
    // escapes it, a folder with a trailing slash and a doubled slash. The folder "newgui" is
    // accepted because the commit has a file in it.
    for (const std::string& record :
        {std::string(R"({"replaced": ["gui/index.html"], "created": ["ZELlauncher", "newgui", "newgui/b.js"]})"),
            std::string(R"({"replaced": ["gui\\index.html"], "created": ["ZELlauncher", "newgui", "newgui/",)"
                        R"( "newgui//b.js"]})")}) {
        SCOPED_TRACE(record);
        std::ofstream(recordPath, std::ios::trunc) << record;
        PendingUpdate pendingWithFolder = pending();
        // Read from a file instead of being built in place, so that the reading of the record
        // takes part in the test.
        pendingWithFolder.moveRecords[launcherId] = readMoveRecord(recordPath);
        EXPECT_NO_THROW(checkCommitIsInPlace(withFolder, pendingWithFolder));
    }
}

TEST_F(RecordChecksTest, theVersionOfEveryComponentIsHeldAgainstWhatThisUpdateRecordedWhereItsRecordsAgree)
{
    PendingUpdate recorded = pending();
    // The state files name a version for the launcher alone. This move record gives the updater
    // one as well, so an updater part of another version can be noticed.
    recorded.moveRecords[updaterId] = {{}, {}, "2.0.0.0"};
    EXPECT_NO_THROW(checkCommitIsPending(commit(), recorded));
    const std::vector<std::tuple<std::string, std::function<void(MoveCommit&, PendingUpdate&)>, bool>> cases{
        {"an older updater part", [](MoveCommit& c, PendingUpdate&) { c.components[1].version = "1.0.0.0"; }, true},
        {"an older launcher part, the state files gone",
            [](MoveCommit& c, PendingUpdate& p) {
                c.components[0].version = "1.0.0.0";
                p.versions.clear();
            },
            true},
        // The state files name the older version like the commit, the move record the newer one:
        // the version cannot be told, and what is in place decides.
        {"state files and move record differing",
            [](MoveCommit& c, PendingUpdate& p) {
                c.components[0].version = "1.0.0.0";
                p.versions[launcherId] = fundamentals::Version::parse("1.0.0.0");
            },
            false},
        {"a move record of an older updater, without a version",
            [](MoveCommit& c, PendingUpdate& p) {
                c.components[1].version = "1.0.0.0";
                p.moveRecords[updaterId].version.clear();
            },
            false},
    };
    for (const auto& [description, change, refused] : cases) {
        SCOPED_TRACE(description);
        MoveCommit changed = commit();
        PendingUpdate pendingChanged = recorded;
        change(changed, pendingChanged);
        if (refused) {
            EXPECT_THROW(checkCommitIsPending(changed, pendingChanged), error_handling::TracedError);
        } else {
            EXPECT_NO_THROW(checkCommitIsPending(changed, pendingChanged));
        }
    }
}

TEST_F(RecordChecksTest, backupsAreDeletedOnlyWhereNoLinkLeadsOutOfTheInstallFolder)
{
    std::ofstream(launcher() / "ZELlauncher.old") << "old launcher";
    std::ofstream(outside() / "gui/index.html.old") << "theirs";
    // The real folder gives way to a link to the outside one, so the launcher's backup path
    // "gui/index.html.old" now leads to a file that is not the launcher's.
    fs::remove_all(launcher() / "gui");
    fs::create_directory_symlink(outside() / "gui", launcher() / "gui");

    // The backup that lies directly in the install folder still has to go: one path that leads out
    // is skipped with a log line and does not stop the others.
    deleteBackupsOf(commit().components[0], Trash((fs::path(m_root.path()) / "download").string()));

    EXPECT_FALSE(fs::exists(launcher() / "ZELlauncher.old"));
    EXPECT_TRUE(fs::exists(outside() / "gui/index.html.old"));
    EXPECT_TRUE(m_log.contains("leads out of"));
}

TEST_F(RecordChecksTest, aFolderThatOnlyADeletedBackupHeldGoesButNoOtherEmptyFolderNorALink)
{
    // Folders the version in place lacks, the backup of the replaced version's file the last thing
    // in each; one reached through a link inside the install folder.
    fs::create_directories(launcher() / "old/deeper");
    std::ofstream(launcher() / "old/deeper/page.html.old") << "old page";
    fs::create_directories(launcher() / "real");
    std::ofstream(launcher() / "real/page.html.old") << "old page";
    fs::create_directory_symlink(launcher() / "real", launcher() / "alias");
    // A folder of the user's that was empty already, named by an old file whose backup is gone.
    fs::create_directories(launcher() / "empty");
    CommittedComponent component = commit().components[0];
    for (const auto& path : {"old/deeper/page.html", "alias/page.html", "empty/page.html"}) {
        // Old files are named without ".old"; the deletion looks for the backup beside that name.
        // For "empty/page.html" there is none, so nothing was deleted there and the folder must
        // stay.
        component.oldFiles.push_back((launcher() / path).string());
    }

    deleteBackupsOf(component, Trash((fs::path(m_root.path()) / "download").string()));

    // Deleting the page empties "deeper", and removing "deeper" empties "old", so the removal has
    // to climb from folder to folder.
    EXPECT_FALSE(fs::exists(launcher() / "old"));
    EXPECT_FALSE(fs::exists(launcher() / "real/page.html.old"));
    // The backup behind the link is deleted, as the link stays inside the install folder. Neither
    // the link nor the folder it leads to is removed, although that folder is now empty.
    EXPECT_TRUE(fs::is_symlink(launcher() / "alias"));
    EXPECT_TRUE(fs::is_directory(launcher() / "real"));
    EXPECT_TRUE(fs::is_directory(launcher() / "empty"));
    // Its backup gone, the folder still holds the file.
    EXPECT_FALSE(fs::exists(launcher() / "gui/index.html.old"));
    EXPECT_TRUE(fs::exists(launcher() / "gui/index.html"));
    EXPECT_TRUE(m_log.contains("Deleted the emptied folder '" + (launcher() / "old").string() + "'."));
}

} // namespace
} // namespace zel::updater_components
