/*
 * Builds small folder trees and checks which files the search modes find, in what order, and where
 * they stop. Each case writes its files, adds symbolic links where needed, searches through the
 * find helper and turns the results into paths relative to the test folder. Sets are compared
 * where the order within a folder is open, while counts are taken from the plain list, because a
 * set would hide duplicates.
 */
#include "zel/file_system/FileOperations.h"

#include "tests/support/common/FileSystemTestFixture.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace zel::file_system {
namespace {

using test_support::FileSystemTest;

class FindFilesTest : public FileSystemTest {
protected:
    // The found paths relative to the test folder, in their order.
    [[nodiscard]] std::vector<std::string> relative(const std::vector<Path>& found) const
    {
        std::vector<std::string> names;
        for (const Path& path : found) {
            const std::string& text = path.text();
            // rfind with position 0 tests only the start of the text, so this checks that the
            // result lies below the test folder before the prefix is cut off.
            EXPECT_EQ(text.rfind(folder.path() + "/", 0), 0U) << text;
            // The extra 1 skips the slash: with the folder /t, the path /t/a/1.dat becomes
            // a/1.dat.
            names.push_back(text.substr(folder.path().size() + 1));
        }
        return names;
    }

    [[nodiscard]] std::set<std::string> relativeSet(const std::vector<Path>& found) const
    {
        const std::vector<std::string> names = relative(found);
        return {names.begin(), names.end()};
    }

    // The target is stored in the link as given. The callers pass absolute paths, so the link
    // resolves from whatever folder it lies in.
    void link(const std::string& target, const std::string& relativeLink) const
    {
        ASSERT_TRUE(QFile::link(QString::fromStdString(target), QString::fromStdString(folder.filePath(relativeLink))));
    }

    // An empty relative folder means the test folder itself, and a maximum of 0 means no limit.
    [[nodiscard]] std::vector<Path> find(const std::string& relativeFolder, const std::vector<std::string>& patterns,
        SearchMode mode, std::uint16_t maximum = 0) const
    {
        const std::string start = relativeFolder.empty() ? folder.path() : folder.filePath(relativeFolder);
        return findFiles(start, patterns, mode, maximum);
    }
};

TEST_F(FindFilesTest, theCurrentFolderAloneWithPatternsThatIgnoreCaseAndHiddenFilesFound)
{
    folder.writeFile("Game.EXE", "");
    folder.writeFile(".hidden.exe", "");
    folder.writeFile("readme.txt", "");
    folder.writeFile("sub/other.exe", "");
    // The folder's own name matches *.exe too, yet only files may be returned.
    folder.writeFile("folder.exe/inside.txt", "");

    EXPECT_EQ(relativeSet(find("", {"*.exe"}, SearchMode::CurrentFolder)),
        (std::set<std::string>{"Game.EXE", ".hidden.exe"}));
    // Each ? stands for exactly one character, and a file is taken when it matches either pattern.
    EXPECT_EQ(relativeSet(find("", {"game.???", "README*"}, SearchMode::CurrentFolder)),
        (std::set<std::string>{"Game.EXE", "readme.txt"}));
    EXPECT_TRUE(find("", {"*.dll"}, SearchMode::CurrentFolder).empty());
    EXPECT_TRUE(find("missing", {"*"}, SearchMode::CurrentFolder).empty());
}

TEST_F(FindFilesTest, recursiveSearchGoesBelowAndFollowsLinks)
{
    folder.writeFile("top.dat", "");
    folder.writeFile("a/b/deep.dat", "");
    folder.writeFile("elsewhere/linked.dat", "");
    // The target lies outside the start folder a, so linked.dat can be found only by following the
    // link. Its path keeps the way through the link.
    link(folder.filePath("elsewhere"), "a/link");

    EXPECT_EQ(relativeSet(find("a", {"*.dat"}, SearchMode::Recursive)),
        (std::set<std::string>{"a/b/deep.dat", "a/link/linked.dat"}));
    // A folder reached both directly and through a link is listed once.
    EXPECT_EQ(find("", {"*.dat"}, SearchMode::Recursive).size(), 3U);
}

TEST_F(FindFilesTest, theMaximumCountEndsTheSearch)
{
    for (const char* name : {"1.dat", "2.dat", "3.dat", "sub/4.dat"}) {
        folder.writeFile(name, "");
    }
    EXPECT_EQ(find("", {"*.dat"}, SearchMode::CurrentFolder, 1).size(), 1U);
    // The current folder holds three matches and the tree four, so the limits 1 and 2 really cut
    // the search short, while 0 returns all four.
    EXPECT_EQ(find("", {"*.dat"}, SearchMode::Recursive, 2).size(), 2U);
    EXPECT_EQ(find("", {"*.dat"}, SearchMode::Recursive, 0).size(), 4U);
}

TEST_F(FindFilesTest, breadthFirstSearchStopsEachBranchAtItsFirstFolderWithMatches)
{
    folder.writeFile("start.txt", "");
    folder.writeFile("a/1.dat", "");
    folder.writeFile("a/2.dat", "");
    folder.writeFile("a/d/3.dat", "");
    folder.writeFile("b/other.txt", "");
    folder.writeFile("b/c/4.dat", "");
    folder.writeFile("b/c/e/5.dat", "");

    // Folder a has matches, so a/d is not entered. Folder b has none, so the search goes on to
    // b/c, takes 4.dat and leaves b/c/e alone. The shallower matches come first; only the order of
    // the two in a is open.
    const std::vector<std::string> found = relative(find("", {"*.dat"}, SearchMode::BreadthFirst));
    ASSERT_EQ(found.size(), 3U);
    EXPECT_EQ((std::set<std::string>{found[0], found[1]}), (std::set<std::string>{"a/1.dat", "a/2.dat"}));
    EXPECT_EQ(found[2], "b/c/4.dat");

    // The limit is used up in a, before b/c is reached.
    EXPECT_EQ(
        relativeSet(find("", {"*.dat"}, SearchMode::BreadthFirst, 2)), (std::set<std::string>{"a/1.dat", "a/2.dat"}));
    EXPECT_EQ(find("", {"*.dat"}, SearchMode::BreadthFirst, 1).size(), 1U);
    // Matches in the start folder end the search there.
    EXPECT_EQ(relative(find("", {"*.txt"}, SearchMode::BreadthFirst)), std::vector<std::string>{"start.txt"});
}

TEST_F(FindFilesTest, breadthFirstSearchSkipsALinkToTheRoot)
{
    folder.writeFile("a/nothing.txt", "");
    link("/", "a/root");

    // The pattern matches nothing, so no branch ends early and the search has to come to the link.
    EXPECT_TRUE(find("", {"*.zel-never-found"}, SearchMode::BreadthFirst).empty());
    EXPECT_TRUE(
        hasLine(defaultLog, "Choosing not follow a symlink because it pointed to root.", Poco::Message::PRIO_WARNING));
}

TEST_F(FindFilesTest, breadthFirstSearchEntersEveryFolderOnceDespiteLoops)
{
    folder.writeFile("a/b/found.dat", "");
    // This link leads back to the start folder, and the next one gives a/b a second way in.
    // Without a record of entered folders the search would circle or list found.dat twice.
    link(folder.path(), "a/up");
    link(folder.filePath("a/b"), "again");

    const std::vector<Path> found = find("", {"*.dat"}, SearchMode::BreadthFirst);
    ASSERT_EQ(found.size(), 1U);
    // Either way into the folder may be taken first, so only the end of the path is fixed.
    EXPECT_TRUE(found[0].text().ends_with("/found.dat"));
    // With no match to stop at, the search must run out of folders and return.
    EXPECT_TRUE(find("", {"*.none"}, SearchMode::BreadthFirst).empty());
}

TEST_F(FindFilesTest, aNameThatCannotBeAPathIsLeftOutWithAWarning)
{
    // The file system accepts the question mark but Path refuses it. That one entry is skipped and
    // the rest of the search goes on.
    folder.writeFile("what?.dat", "");
    folder.writeFile("fine.dat", "");
    EXPECT_EQ(relative(find("", {"*.dat"}, SearchMode::CurrentFolder)), std::vector<std::string>{"fine.dat"});
    EXPECT_TRUE(hasLine(defaultLog, "what?.dat", Poco::Message::PRIO_WARNING));
}

TEST_F(FindFilesTest, findFileGivesTheFirstFileOfTheNameBelowTheFolder)
{
    folder.writeFile("a/b/Target.ini", "");
    // The name is matched without regard to case, and the result keeps the spelling on disk.
    const fundamentals::Optional<Path> found = findFile(folder.path(), "target.ini");
    ASSERT_TRUE(found.hasValue());
    EXPECT_EQ(found.value().text(), folder.filePath("a/b/Target.ini"));
    EXPECT_FALSE(findFile(folder.path(), "missing.ini").hasValue());
}

TEST_F(FindFilesTest, listSubdirectoriesGivesTheVisibleDirectSubfolders)
{
    folder.writeFile("one/deeper/x", "");
    folder.writeFile("two/x", "");
    folder.writeFile(".hidden/x", "");
    folder.writeFile("file", "");

    const std::vector<std::string> subfolders = listSubdirectories(folder.path());
    // Full paths are returned, without the hidden folder, the plain file or the deeper folder.
    EXPECT_EQ((std::set<std::string>(subfolders.begin(), subfolders.end())),
        (std::set<std::string>{folder.filePath("one"), folder.filePath("two")}));
    EXPECT_TRUE(listSubdirectories(folder.filePath("missing")).empty());
}

} // namespace
} // namespace zel::file_system
