/*
 * Tests of ComponentMover against real folders on disk: an old version is installed, a new one is
 * staged under the download folder, and the move and its undo are judged by comparing whole
 * snapshots of the installed tree. Each test first builds both versions, runs the move, then often
 * undoes it through a second mover, which shares no memory with the first and has to work from the
 * record on disk. The same update is also run with bad digests, repeated or oddly spelled paths,
 * links, damaged records and kills part-way through.
 */
#include "zel/updater_components/ComponentMover.h"

#include "zel/updater_components/MoveRecord.h"
#include "zel/updater_shared/IUpdaterConfiguration.h"
#include "zel/updater_shared/ManifestFilePaths.h"
#include "zel/updater_shared/UpdatableComponent.h"
#include "zel/updater_shared/UpdatableFile.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/KillHarness.h"
#include "tests/support/common/ProcessUmask.h"
#include "tests/support/common/TemporaryFolder.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <Poco/SHA2Engine.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zel::updater_components {
namespace {

namespace fs = std::filesystem;
using updater_shared::UpdatableComponent;
using updater_shared::UpdatableFile;

// Download and prefetch paths are the same folder, so a test has one place where staged files can
// lie. options() is null, so code run with this configuration must not dereference it.
class DownloadFolderConfiguration : public updater_shared::IUpdaterConfiguration {
public:
    explicit DownloadFolderConfiguration(std::string downloadPath)
        : m_downloadPath(std::move(downloadPath))
    {
    }
    const std::string& downloadPath() const override { return m_downloadPath; }
    const std::string& prefetchPath() const override { return m_downloadPath; }
    const commandline::CmdlineOptions* options() const override { return nullptr; }

private:
    std::string m_downloadPath;
};

// Instantiated with Poco's SHA-2 engine, which defaults to SHA-256, and its MD5 engine. Each call
// makes its own engine, so no state carries over from one digest to the next.
template <typename Engine>
std::string digestOf(const std::string& contents)
{
    Engine engine;
    engine.update(contents);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

// Every entry below the folder: a file as its mode and content, a folder as "dir".
using Tree = std::map<std::string, std::string>;

// Two equal trees mean the same names, modes and bytes, which is how the tests show that an undo
// restored everything. A missing root gives the same empty map as an empty folder.
Tree treeAt(const fs::path& root)
{
    Tree tree;
    if (!fs::exists(root)) {
        return tree;
    }
    // The iterator does not descend into linked folders by default, while is_directory() follows
    // the link. A linked folder is therefore one "dir" entry without its contents, and tests that
    // link elsewhere must take a second snapshot of the target.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).generic_string();
        if (entry.is_directory()) {
            tree[name] = "dir";
        } else {
            // The mode is printed in decimal: a file of mode 0644 holding "old a" becomes "420:old
            // a", and one of 0755 starts with "493:". symlink_status() reads the link's own mode,
            // while the content comes from reading through the path.
            const auto mode = static_cast<unsigned>(entry.symlink_status().permissions()) & 0777U;
            tree[name] = std::to_string(mode) + ":" + test_support::fileContent(entry.path());
        }
    }
    return tree;
}

void writeFile(const fs::path& path, const std::string& contents, fs::perms mode = fs::perms(0644))
{
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes are written before
    // the mode changes. Setting the mode explicitly afterwards makes it exact, whatever the
    // process umask took away at creation.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    fs::permissions(path, mode);
}

// The component name must match the last part of the fixture's staging path, since the staged
// files are laid out under that name in the download folder.
std::shared_ptr<UpdatableComponent> componentInstalledIn(const fs::path& install)
{
    return std::make_shared<UpdatableComponent>(
        "desktop-zel-launcher", "1.0.0.0", "master", install.string(), "master");
}

// The entry of a staged file, downloaded.
std::shared_ptr<UpdatableFile> stagedEntry(
    const std::string& path, const std::string& newContents, const std::string& sha256OfStaged = {})
{
    // Size and MD5 are always taken from the contents given. Passing a digest replaces the SHA-256
    // alone, which lets a test make an entry that disagrees with its staged file in that one
    // value.
    auto file = std::make_shared<UpdatableFile>(path, path + ".zip", newContents.size(),
        sha256OfStaged.empty() ? digestOf<Poco::SHA2Engine>(newContents) : sha256OfStaged,
        digestOf<Poco::MD5Engine>(newContents));
    file->state = UpdatableFile::State::Downloaded;
    return file;
}

// The new version's files by path: the old a.txt, bin/ZELlauncher and data (a folder the update
// turns into a file) replaced, and nested/deeper/new.txt where nothing stood.
const std::vector<std::pair<std::string, std::string>> newVersion{{"a.txt", "new a"},
    {"bin/ZELlauncher", "new program"}, {"data", "data now a file"}, {"nested/deeper/new.txt", "brand new"}};

// The move of the staged version, in the traced child, in the fixture's folder given.
const test_support::KillOperationEntry killedMoverMove{
    "move the staged version", [](const test_support::EntryArguments& folder) {
        std::vector<std::shared_ptr<UpdatableFile>> files;
        for (const auto& [path, contents] : newVersion) {
            files.push_back(stagedEntry(path, contents));
        }
        return [files, root = fs::path(folder.at(0))] {
            const DownloadFolderConfiguration configuration((root / "download").string());
            ComponentMover mover(configuration, componentInstalledIn(root / "install"));
            if (mover.moveFiles(files) != ComponentMoverResult::Moved) {
                // A move that ends in any other result becomes an exception, so a plain failure is
                // not taken for a completed move.
                throw std::runtime_error("the move failed");
            }
        };
    }};

// An installed old version and a staged new one of the component "desktop-zel-launcher".
class ComponentMoverTest : public ::testing::Test {
protected:
    // The paths repeat the layout that killedMoverMove builds from the root folder: "install" and
    // "download" side by side. Changing one without the other would make the child process work on
    // different folders.
    ComponentMoverTest()
        : configuration(folder.filePath("download"))
        , install(folder.filePath("install"))
        , staging(folder.filePath("download/desktop-zel-launcher"))
    {
    }

    std::shared_ptr<UpdatableComponent> makeComponent() const { return componentInstalledIn(install); }

    // The installed file is replaced by the staged one; both written at once.
    std::shared_ptr<UpdatableFile> stage(
        const std::string& path, const std::string& newContents, const std::string& sha256OfStaged = {}) const
    {
        // Where the download puts it, however the manifest writes the path.
        writeFile(staging / updater_shared::normalManifestPath(path), newContents);
        return stagedEntry(path, newContents, sha256OfStaged);
    }

    // The old version installed (a.txt, bin/ZELlauncher executable, data a folder), the new one
    // staged.
    std::vector<std::shared_ptr<UpdatableFile>> prepareUpdate() const
    {
        // Clearing both folders lets a test call this repeatedly in a loop. remove_all deletes a
        // link itself rather than what it leads to, so a link left by the previous round does not
        // cost the outside folder its files.
        fs::remove_all(install);
        fs::remove_all(configuration.downloadPath());
        writeFile(install / "a.txt", "old a");
        writeFile(install / "bin/ZELlauncher", "old program", fs::perms(0755));
        writeFile(install / "data/inner.txt", "old inner");
        // The result keeps the order of newVersion, and tests rely on the indexes: 0 is a.txt, 1
        // is bin/ZELlauncher, 2 is data and 3 is nested/deeper/new.txt.
        std::vector<std::shared_ptr<UpdatableFile>> files;
        for (const auto& [path, contents] : newVersion) {
            files.push_back(stage(path, contents));
        }
        return files;
    }

    // Must stay the first member: the other three are initialised from it in declaration order,
    // and it is destroyed after them.
    test_support::TemporaryFolder folder;
    DownloadFolderConfiguration configuration;
    fs::path install;
    fs::path staging;
};

TEST_F(ComponentMoverTest, movesWithBackupsCountsBytesAndUndoRestoresTheOldTreeAndRemovesNewFiles)
{
    auto files = prepareUpdate();
    const Tree before = treeAt(install);
    auto component = makeComponent();
    ComponentMover mover(configuration, component);
    std::vector<std::uint64_t> totals;
    // The lambda keeps every emitted value in order, so the test sees the progress after each file
    // and not just the final sum.
    QObject::connect(&mover, &ComponentMover::bytesUpdated, [&](std::uint64_t total) { totals.push_back(total); });

    ASSERT_EQ(mover.moveFiles(files), ComponentMoverResult::Moved);

    EXPECT_EQ(test_support::fileContent(install / "a.txt"), "new a");
    EXPECT_EQ(test_support::fileContent(install / "a.txt.old"), "old a");
    EXPECT_EQ(test_support::fileContent(install / "data"), "data now a file");
    // The old data was a folder, so its backup is a folder as well, with the inner file still in
    // it.
    EXPECT_EQ(test_support::fileContent(install / "data.old/inner.txt"), "old inner");
    EXPECT_EQ(test_support::fileContent(install / "nested/deeper/new.txt"), "brand new");
    EXPECT_FALSE(fs::exists(install / "nested/deeper/new.txt.old"));
    // The program replacing an executable stays executable.
    EXPECT_EQ(fs::status(install / "bin/ZELlauncher").permissions(), fs::perms(0755));
    // Running totals, not sizes per file: "new a" is 5 bytes, "new program" adds 11 for 16, "data
    // now a file" adds 15 for 31, and "brand new" adds 9 for 40.
    EXPECT_EQ(totals, (std::vector<std::uint64_t>{5, 16, 31, 40}));
    // Three paths for four moved files, because nested/deeper/new.txt replaced nothing.
    EXPECT_EQ(mover.replacedFiles(),
        (std::vector<std::string>{
            (install / "a.txt").string(), (install / "bin/ZELlauncher").string(), (install / "data").string()}));
    EXPECT_FALSE(fs::exists(staging)) << "the download folder goes after a move";

    // Capturing starts after the move, so the messages checked below come from the undo.
    test_support::DefaultLoggerCapture log;
    ASSERT_TRUE(mover.undo());
    EXPECT_EQ(treeAt(install), before);
    EXPECT_TRUE(log.contains("Undoing update of component: 'desktop-zel-launcher'."));
    EXPECT_TRUE(log.contains("Finished undoing update of component: 'desktop-zel-launcher'."));
    EXPECT_FALSE(fs::exists(mover.recordPath()));
}

TEST_F(ComponentMoverTest, anUndoByAFreshMoverWorksFromTheRecordAndAfterItNothingIsLeftToUndo)
{
    auto files = prepareUpdate();
    const Tree before = treeAt(install);
    {
        // The inner scope destroys this mover before the undo, so nothing it held in memory can
        // help the next one.
        ComponentMover mover(configuration, makeComponent());
        ASSERT_EQ(mover.moveFiles(files), ComponentMoverResult::Moved);
    }
    ComponentMover fresh(configuration, makeComponent());
    ASSERT_TRUE(fresh.undo());
    EXPECT_EQ(treeAt(install), before);

    test_support::DefaultLoggerCapture log;
    ComponentMover later(configuration, makeComponent());
    // The first undo has removed the record, so there is nothing to act on. That counts as
    // success, and the tree stays as it is.
    EXPECT_TRUE(later.deleteBackups(true));
    EXPECT_TRUE(log.contains("Nothing to undo for component: 'desktop-zel-launcher'."));
    EXPECT_EQ(treeAt(install), before);
}

TEST_F(ComponentMoverTest, aDigestMismatchGivesVerificationFailedDeletesTheStagedFileAndUndoRestoresAll)
{
    auto files = prepareUpdate();
    // The entry carries the SHA-256 of "new program" while the staged bytes are "tampered
    // program". Size and MD5 match the tampered bytes, so the SHA-256 check alone has to catch it.
    files[1] = stage("bin/ZELlauncher", "tampered program", digestOf<Poco::SHA2Engine>("new program"));
    const Tree before = treeAt(install);
    ComponentMover mover(configuration, makeComponent());
    test_support::DefaultLoggerCapture log;

    EXPECT_EQ(mover.moveFiles(files), ComponentMoverResult::VerificationFailed);
    EXPECT_TRUE(log.contains("failed verification."));
    EXPECT_FALSE(fs::exists(staging / "bin/ZELlauncher"));
    // The failure leaves a half-done state: the old program is already set aside as .old and
    // nothing stands in its place, while a.txt, first in the list, has been handled before it. The
    // caller has to undo to get a working version back.
    EXPECT_FALSE(fs::exists(install / "bin/ZELlauncher"));
    EXPECT_TRUE(fs::exists(install / "bin/ZELlauncher.old"));
    EXPECT_TRUE(fs::exists(staging / "data")) << "the files after the failure are not touched";

    ComponentMover fresh(configuration, makeComponent());
    ASSERT_TRUE(fresh.undo());
    EXPECT_EQ(treeAt(install), before);
}

TEST_F(ComponentMoverTest, deletingTheBackupsKeepsTheNewVersionAgainstALaterUndo)
{
    auto files = prepareUpdate();
    ComponentMover mover(configuration, makeComponent());
    ASSERT_EQ(mover.moveFiles(files), ComponentMoverResult::Moved);
    // The expected tree is taken before the backups go, by dropping each path that contains
    // ".old". That covers a.txt.old as well as data.old and data.old/inner.txt.
    const Tree after = [&] {
        Tree tree = treeAt(install);
        std::erase_if(tree, [](const auto& entry) { return entry.first.find(".old") != std::string::npos; });
        return tree;
    }();

    EXPECT_TRUE(mover.deleteBackups(false));
    EXPECT_EQ(treeAt(install), after);
    ComponentMover fresh(configuration, makeComponent());
    // With the backups gone, undo has nothing to restore: it reports success and must not remove
    // the new files either.
    EXPECT_TRUE(fresh.undo());
    EXPECT_EQ(treeAt(install), after);
}

TEST_F(ComponentMoverTest, aBackupLeftByAnEarlierRunIsReplacedAndNeverRestored)
{
    auto files = prepareUpdate();
    writeFile(install / "a.txt.old", "stale backup");
    // The stale backup is left out of the expected tree. The move overwrites it with "old a", and
    // the undo turns that backup into a.txt again, so no a.txt.old remains.
    const Tree before = [&] {
        Tree tree = treeAt(install);
        tree.erase("a.txt.old");
        return tree;
    }();
    ComponentMover mover(configuration, makeComponent());
    ASSERT_EQ(mover.moveFiles(files), ComponentMoverResult::Moved);
    EXPECT_EQ(test_support::fileContent(install / "a.txt.old"), "old a");
    ASSERT_TRUE(ComponentMover(configuration, makeComponent()).undo());
    EXPECT_EQ(treeAt(install), before);
}

TEST_F(ComponentMoverTest, aPathNamedTwiceStopsTheMoveBeforeAnythingChanges)
{
    // A second move of a replaced file would put the first one's backup out of reach.
    for (const std::size_t twice : {0U, 3U}) {
        SCOPED_TRACE(twice == 0 ? "a replaced file" : "a new file");
        auto files = prepareUpdate();
        const Tree before = treeAt(install);
        // The repeat is last in the list, so an unchanged tree afterwards shows that the whole
        // list is checked before the first file moves.
        files.push_back(files[twice]);
        ComponentMover mover(configuration, makeComponent());
        test_support::DefaultLoggerCapture log;

        EXPECT_EQ(mover.moveFiles(files), ComponentMoverResult::MoveFailed);
        EXPECT_TRUE(log.contains("The manifest names the path twice."));
        EXPECT_EQ(treeAt(install), before);
        // A refused move must leave nothing behind that makes a later undo fail or change the
        // tree.
        ASSERT_TRUE(ComponentMover(configuration, makeComponent()).undo());
        EXPECT_EQ(treeAt(install), before);
    }
}

// "nested\deeper//new.txt" is "nested/deeper/new.txt": one destination, one backup, and a record
// that names each file and folder once, as the later checks of the commit name them.
TEST_F(ComponentMoverTest, pathsWrittenWithBackslashesOrDoubledSeparatorsMoveAsTheirOneName)
{
    // Builds the same old version each time and stages three files in a fixed order, so the
    // spelling of the paths is the one thing that differs between rounds.
    const auto update = [this](const std::vector<std::string>& written) {
        fs::remove_all(install);
        fs::remove_all(configuration.downloadPath());
        writeFile(install / "a.txt", "old a");
        writeFile(install / "bin/ZELlauncher", "old program", fs::perms(0755));
        return std::vector<std::shared_ptr<UpdatableFile>>{
            stage(written[0], "new a"), stage(written[1], "new program"), stage(written[2], "brand new")};
    };
    auto files = update({"a.txt", "bin/ZELlauncher", "nested/deeper/new.txt"});
    const Tree before = treeAt(install);
    ASSERT_EQ(ComponentMover(configuration, makeComponent()).moveFiles(files), ComponentMoverResult::Moved);
    // The tree after a move with plain paths, backups included, is what the other spellings have
    // to reproduce exactly.
    const Tree moved = treeAt(install);

    for (const std::vector<std::string>& written :
        {std::vector<std::string>{"a.txt", "bin\\ZELlauncher", "nested\\deeper\\new.txt"},
            std::vector<std::string>{"a.txt", "bin//ZELlauncher", "nested\\deeper//new.txt"}}) {
        SCOPED_TRACE(written[2]);
        files = update(written);
        ComponentMover mover(configuration, makeComponent());
        ASSERT_EQ(mover.moveFiles(files), ComponentMoverResult::Moved);
        EXPECT_EQ(treeAt(install), moved);
        const MoveRecord record = readMoveRecord(mover.recordPath());
        EXPECT_EQ(record.replaced, (std::vector<std::string>{"a.txt", "bin/ZELlauncher"}));
        // Folders the move made are recorded too, each parent ahead of what lies in it, so that
        // the undo can remove them along with the file.
        EXPECT_EQ(record.created, (std::vector<std::string>{"nested", "nested/deeper", "nested/deeper/new.txt"}));
        ASSERT_TRUE(ComponentMover(configuration, makeComponent()).undo());
        EXPECT_EQ(treeAt(install), before);

        // Two spellings of one path are that path named twice.
        files = update(written);
        // The list already holds this path with a backslash or a doubled slash. Comparing the raw
        // strings would miss the repeat; comparing normalised paths finds it.
        files.push_back(stage("bin/ZELlauncher", "new program"));
        test_support::DefaultLoggerCapture log;
        EXPECT_EQ(ComponentMover(configuration, makeComponent()).moveFiles(files), ComponentMoverResult::MoveFailed);
        EXPECT_TRUE(log.contains("The manifest names the path twice."));
        EXPECT_EQ(treeAt(install), before);
    }
}

// A record an earlier updater wrote keeps the manifest's spelling, and for a doubled separator a
// folder with one at its end; an undo from it still restores the old tree.
TEST_F(ComponentMoverTest, anUndoWorksFromARecordThatKeepsTheManifestsSpelling)
{
    auto files = prepareUpdate();
    const Tree before = treeAt(install);
    ComponentMover mover(configuration, makeComponent());
    ASSERT_EQ(mover.moveFiles(files), ComponentMoverResult::Moved);
    // The real move did not make this file. It is added so that the handwritten record's "newgui"
    // entries name something that exists and must disappear in the undo.
    writeFile(install / "newgui/b.js", "new");
    // In a raw string the two backslashes reach the file as written, and JSON reads them as one,
    // so the record names bin\ZELlauncher. The backups it refers to are those of the real move
    // above.
    writeFile(mover.recordPath(),
        R"({"replaced": ["a.txt", "bin\\ZELlauncher", "data"], "created": ["nested", "nested/deeper",)"
        R"( "nested\\deeper\\new.txt", "newgui", "newgui/", "newgui//b.js"]})");

    ASSERT_TRUE(ComponentMover(configuration, makeComponent()).undo());
    EXPECT_EQ(treeAt(install), before);
}

TEST_F(ComponentMoverTest, aRecordNamingPathsOutsideTheInstalledFolderIsRefusedAndNothingIsTouched)
{
    auto files = prepareUpdate();
    writeFile(folder.filePath("outside.txt"), "precious");
    ComponentMover mover(configuration, makeComponent());
    ASSERT_EQ(mover.moveFiles(files), ComponentMoverResult::Moved);
    const Tree moved = treeAt(install);
    // The four records are a path climbing out with "..", an absolute path, a string where a list
    // belongs, and text that is not JSON. Each must make undo return false before it touches a
    // file.
    for (const char* record : {R"({"replaced":["../outside.txt"],"created":[]})",
             R"({"replaced":[],"created":["/etc/passwd"]})", R"({"replaced":"a.txt"})", "not json"}) {
        SCOPED_TRACE(record);
        writeFile(mover.recordPath(), record);
        EXPECT_FALSE(ComponentMover(configuration, makeComponent()).undo());
        EXPECT_EQ(test_support::fileContent(folder.filePath("outside.txt")), "precious");
        // The snapshot includes the .old backups, so a refused record must not use them up either.
        EXPECT_EQ(treeAt(install), moved);
    }
}

TEST_F(ComponentMoverTest, aLinkLeadingOutOfEitherFolderStopsTheMoveBeforeAnythingChanges)
{
    const test_support::TemporaryFolder elsewhere;
    const fs::path outside = fs::path(elsewhere.path()) / "outside";
    struct Case {
        const char* description;
        // Whatever stands there moves to the outside folder, and a link to it takes its place.
        fs::path linked;
    };
    const std::vector<Case> cases{
        {"a folder of the installed files", install / "bin"},
        {"a folder the move would make", install / "nested"},
        {"a folder of the staged copy", staging / "nested"},
        {"the download folder", configuration.downloadPath()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        fs::remove_all(outside);
        auto files = prepareUpdate();
        const fs::path target = outside / c.linked.filename();
        // This also creates the outside folder. If something stands at the linked place, the empty
        // target is removed again so the real folder can be renamed to it; install/nested does not
        // exist yet, so there the empty target stays.
        fs::create_directories(target);
        if (fs::exists(c.linked)) {
            fs::remove(target);
            fs::rename(c.linked, target);
        }
        // A file the update knows nothing about, so that following the link to write or clean up
        // would show in the outside snapshot.
        writeFile(target / "theirs.txt", "not ours");
        fs::create_directory_symlink(target, c.linked);
        const Tree installed = treeAt(install);
        const Tree theirs = treeAt(outside);
        test_support::DefaultLoggerCapture log;

        EXPECT_EQ(ComponentMover(configuration, makeComponent()).moveFiles(files), ComponentMoverResult::MoveFailed);
        // The wording depends on which folder is the link, so either message will do.
        EXPECT_TRUE(log.contains("through a link.") || log.contains("is a link, not a folder."));
        EXPECT_EQ(treeAt(install), installed);
        EXPECT_EQ(treeAt(outside), theirs);
        ASSERT_TRUE(ComponentMover(configuration, makeComponent()).undo());
        EXPECT_EQ(treeAt(install), installed);
        EXPECT_EQ(treeAt(outside), theirs);
    }
}

// Unlike a linked folder, a link standing where a file belongs does not stop the move. The link
// itself is the old version: it is set aside, and the undo brings it back as a link with the same
// target.
TEST_F(ComponentMoverTest, aLinkInPlaceOfAFileIsReplacedItselfAndWhatItLeadsToStays)
{
    auto files = prepareUpdate();
    const test_support::TemporaryFolder elsewhere;
    const fs::path theirs = elsewhere.filePath("a.txt");
    writeFile(theirs, "not ours");
    fs::remove(install / "a.txt");
    fs::create_symlink(theirs, install / "a.txt");
    ComponentMover mover(configuration, makeComponent());

    ASSERT_EQ(mover.moveFiles(files), ComponentMoverResult::Moved);
    EXPECT_FALSE(fs::is_symlink(install / "a.txt"));
    EXPECT_EQ(test_support::fileContent(install / "a.txt"), "new a");
    ASSERT_TRUE(mover.undo());
    EXPECT_EQ(fs::read_symlink(install / "a.txt"), theirs);
    EXPECT_EQ(test_support::fileContent(theirs), "not ours");
}

TEST_F(ComponentMoverTest, anUndoLeavesAloneWhatALinkMadeAfterTheMoveLeadsTo)
{
    auto files = prepareUpdate();
    ASSERT_EQ(ComponentMover(configuration, makeComponent()).moveFiles(files), ComponentMoverResult::Moved);
    // The folders holding a replaced and a new file now lead elsewhere, backups and all.
    const test_support::TemporaryFolder elsewhere;
    const fs::path outside = elsewhere.path();
    fs::create_directories(outside);
    for (const char* name : {"bin", "nested"}) {
        // The rename takes bin/ZELlauncher and its .old backup along, so the record's paths still
        // resolve, but through a link to files outside the installed folder.
        fs::rename(install / name, outside / name);
        fs::create_directory_symlink(outside / name, install / name);
    }
    const Tree theirs = treeAt(outside);
    test_support::DefaultLoggerCapture log;

    // Skipping the entries behind links is not a failure: undo returns true, logs them and carries
    // on with the rest.
    EXPECT_TRUE(ComponentMover(configuration, makeComponent()).undo());
    EXPECT_EQ(treeAt(outside), theirs);
    EXPECT_TRUE(log.contains("leads out of '" + install.string() + "' through a link; it is left alone."));
    EXPECT_EQ(test_support::fileContent(install / "a.txt"), "old a") << "what lies inside is restored";
    EXPECT_EQ(test_support::fileContent(install / "data/inner.txt"), "old inner");
}

// The installed mode ends as 0644 or 0755, less the umask. Staged 0666 and 0600 both give 0644,
// and staged 0777 gives 0755. bin/ZELlauncher is staged as 0644 yet becomes 0755, because the file
// it replaces was executable.
TEST_F(ComponentMoverTest, anInstalledFileIsReadableOrExecutableWhateverModeItsStagedCopyHas)
{
    auto files = prepareUpdate();
    fs::permissions(staging / "a.txt", fs::perms(0666));
    fs::permissions(staging / "nested/deeper/new.txt", fs::perms(0777));
    fs::permissions(staging / "data", fs::perms(0600));
    ASSERT_EQ(ComponentMover(configuration, makeComponent()).moveFiles(files), ComponentMoverResult::Moved);
    const unsigned umask = test_support::processUmask();
    for (const auto& [path, mode] : std::vector<std::pair<std::string, unsigned>>{
             {"a.txt", 0644}, {"nested/deeper/new.txt", 0755}, {"data", 0644}, {"bin/ZELlauncher", 0755}}) {
        // With a umask of 022 both modes stay as listed; with 077 they would be 0600 and 0700.
        EXPECT_EQ(fs::status(install / path).permissions(), fs::perms(mode & ~umask)) << path;
    }
}

TEST_F(ComponentMoverTest, collectingStagesOnlyDownloadedFilesAndStopsAtOneThatNeedsDownloading)
{
    prepareUpdate();
    writeFile(install / "same.txt", "same");
    auto component = makeComponent();
    const auto entry = [](const std::string& path, const std::string& contents) {
        return std::make_shared<UpdatableFile>(
            path, path, contents.size(), digestOf<Poco::SHA2Engine>(contents), digestOf<Poco::MD5Engine>(contents));
    };
    // a.txt is installed with other contents and has a matching staged copy, so it must be
    // collected. same.txt is installed with the very contents wanted, so it needs no move.
    component->files = {entry("a.txt", "new a"), entry("same.txt", "same")};
    ComponentMover mover(configuration, component);
    ASSERT_TRUE(mover.collectFilesToMove());
    ASSERT_EQ(component->stagedFiles.size(), 1U);
    EXPECT_EQ(component->stagedFiles[0]->path, "a.txt");

    // The mover and the test share the component, so the first result is cleared before collecting
    // again. missing.txt is neither installed nor staged, which makes collecting return false.
    component->stagedFiles.clear();
    component->files.push_back(entry("missing.txt", "nowhere"));
    test_support::DefaultLoggerCapture log;
    EXPECT_FALSE(mover.collectFilesToMove());
    EXPECT_TRUE(log.contains(
        "ComponentMover found that file 'missing.txt' for component 'desktop-zel-launcher' needs to be downloaded."));
}

TEST_F(ComponentMoverTest, aRollbackAfterAKillAtAnyPointOfTheMoveLeavesTheOldVersionByteForByte)
{
    // Declared outside the scenario because the preparation fills it and the check after the kill
    // compares with it; both lambdas capture it by reference.
    Tree before;
    const test_support::KillScenario scenario{[&] {
                                                  (void)prepareUpdate();
                                                  before = treeAt(install);
                                              },
        {"move the staged version", {folder.path()}},
        [&](const test_support::KillRun&) {
            // The killed process took its mover with it, so the rollback depends on what had
            // reached the disk. It must succeed wherever the kill fell, even before the first
            // change.
            ComponentMover rollback(configuration, makeComponent());
            ASSERT_TRUE(rollback.undo());
            EXPECT_EQ(treeAt(install), before);
        }};
    // The lower bound keeps the test from passing when hardly any point of the move was tried.
    EXPECT_GT(test_support::killAtEachSystemCall(scenario), 10U);
}

} // namespace
} // namespace zel::updater_components
