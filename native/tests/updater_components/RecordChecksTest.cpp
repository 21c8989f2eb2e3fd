#include "zel/updater_components/RecordChecks.h"

#include "zel/error_handling/TracedError.h"
#include "zel/updater_components/MoveCommit.h"
#include "zel/updater_components/MoveSettlement.h"
#include "zel/updater_components/Trash.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace zel::updater_components {
namespace {

namespace fs = std::filesystem;

const std::string launcherId = "desktop-zel-launcher";
const std::string updaterId = "desktop-zel-updater";

class RecordChecksTest : public ::testing::Test {
protected:
    RecordChecksTest()
    {
        fs::create_directories(launcher() / "gui");
        fs::create_directories(updater());
        fs::create_directories(outside() / "gui");
    }

    [[nodiscard]] fs::path launcher() const { return fs::path(m_root.path()) / "Launcher"; }
    [[nodiscard]] fs::path updater() const { return fs::path(m_root.path()) / "Updater"; }
    [[nodiscard]] fs::path outside() const { return m_outside.path(); }
    [[nodiscard]] ConfiguredComponents configured() const
    {
        return {{launcherId, launcher().string()}, {updaterId, updater().string()}};
    }

    // What a move of both components commits.
    [[nodiscard]] MoveCommit commit() const
    {
        MoveCommit result;
        result.components.push_back({launcherId, launcher().string(), "master", "2.0.0.0",
            {(launcher() / "ZELlauncher").string(), (launcher() / "gui/index.html").string()},
            {{(launcher() / "gui/current").string(), "gui"}}, {(launcher() / "old-only.txt").string()},
            {(launcher() / "old-link").string()}, true});
        result.components.push_back({updaterId, updater().string(), "beta-2", "2.0.0.0",
            {(updater() / "ZELupdater").string()}, {}, {}, {}, false});
        return result;
    }

    // An update to 2.0.0.0 on "beta-2" whose launcher move left its record.
    [[nodiscard]] static PendingUpdate pending()
    {
        return {{{launcherId, fundamentals::Version::parse("2.0.0.0")}}, {"beta-2", "master"}, {launcherId}};
    }

    test_support::DefaultLoggerCapture m_log{"zel-updater"};
    test_support::TemporaryFolder m_root;
    test_support::TemporaryFolder m_outside;
};

TEST_F(RecordChecksTest, anInstalledPathIsTheInstallFolderJoinedWithAManifestPathThatNoLinkLeadsOut)
{
    fs::create_directory_symlink(outside() / "gui", launcher() / "elsewhere");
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
    EXPECT_NO_THROW(checkMoveCommit(commit(), configured()));
    const std::string victim = (outside() / "victim.txt").string();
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
    EXPECT_FALSE(readCommittedMove(download.string(), configured(), pending()).present);

    writeMoveCommit(commit(), download.string());
    std::ofstream(moveCommitPath(download.string()), std::ios::trunc) << R"({"components": [{"id": 5}]})";
    const CommittedMove fromCopy = readCommittedMove(download.string(), configured(), pending());
    ASSERT_TRUE(fromCopy.commit.hasValue());
    EXPECT_EQ(fromCopy.commit.value().components.size(), 2U);

    std::ofstream(moveCommitCopyPath(download.string()), std::ios::trunc) << "";
    const CommittedMove neither = readCommittedMove(download.string(), configured(), pending());
    EXPECT_TRUE(neither.present);
    EXPECT_FALSE(neither.commit.hasValue());
    EXPECT_FALSE(neither.damage.empty());

    // Whole, but for a run that is not for the updater.
    writeMoveCommit(commit(), download.string());
    EXPECT_FALSE(
        readCommittedMove(download.string(), {{launcherId, launcher().string()}}, pending()).commit.hasValue());

    EXPECT_TRUE(removeMoveCommit(download.string()));
    EXPECT_FALSE(readCommittedMove(download.string(), configured(), pending()).present);
}

TEST_F(RecordChecksTest, onlyTheCommitOfThePendingUpdateIsUsed)
{
    EXPECT_NO_THROW(checkCommitIsPending(commit(), pending()));
    // State files that name no version leave the version unchecked.
    EXPECT_NO_THROW(checkCommitIsPending(commit(), {{}, {"beta-2", "master"}, {launcherId, updaterId}}));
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
    writeMoveCommit(older, elsewhere.string());
    writeMoveCommit(commit(), download.string());
    fs::copy_file(
        moveCommitPath(elsewhere.string()), moveCommitPath(download.string()), fs::copy_options::overwrite_existing);
    const CommittedMove fromCopy = readCommittedMove(download.string(), configured(), pending());
    ASSERT_TRUE(fromCopy.commit.hasValue());
    EXPECT_EQ(fromCopy.commit.value().components[0].version, "2.0.0.0");

    fs::copy_file(moveCommitCopyPath(elsewhere.string()), moveCommitCopyPath(download.string()),
        fs::copy_options::overwrite_existing);
    const CommittedMove neither = readCommittedMove(download.string(), configured(), pending());
    EXPECT_TRUE(neither.present);
    EXPECT_FALSE(neither.commit.hasValue());
    EXPECT_NE(neither.damage.find("not the pending 2.0.0.0"), std::string::npos) << neither.damage;
}

TEST_F(RecordChecksTest, backupsAreDeletedOnlyWhereNoLinkLeadsOutOfTheInstallFolder)
{
    std::ofstream(launcher() / "ZELlauncher.old") << "old launcher";
    std::ofstream(outside() / "gui/index.html.old") << "theirs";
    fs::remove_all(launcher() / "gui");
    fs::create_directory_symlink(outside() / "gui", launcher() / "gui");

    deleteBackupsOf(commit().components[0], Trash((fs::path(m_root.path()) / "download").string()));

    EXPECT_FALSE(fs::exists(launcher() / "ZELlauncher.old"));
    EXPECT_TRUE(fs::exists(outside() / "gui/index.html.old"));
    EXPECT_TRUE(m_log.contains("leads out of"));
}

} // namespace
} // namespace zel::updater_components
