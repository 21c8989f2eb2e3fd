#include "zel/file_system/DeleteMoveCopy.h"

#include "zel/file_system/DirectoryError.h"
#include "zel/file_system/FileError.h"

#include "tests/file_system/DeleteMoveCopyTestFixture.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>

#include <string>
#include <utility>
#include <vector>

namespace zel::file_system {
namespace {

using namespace fixtures;

// Two spellings of one path, a target inside its source and a link to the target, through the
// operations that check them.
using PathRelationsTest = DeleteMoveCopyTest;

TEST_F(PathRelationsTest, anotherSpellingOfTheSourceKeepsIt)
{
    folder.writeFile("dir/a.txt", "a");
    folder.writeFile("tree/b.txt", "b");
    makeLink(at("dir"), at("dirLink"));
    const std::string relative
        = QDir::current().relativeFilePath(QString::fromStdString(at("dir/a.txt"))).toStdString();
    const std::vector<std::pair<std::string, std::string>> pairs{
        {at("dir/a.txt"), at("dir/./a.txt")},
        {at("dir/a.txt"), at("dir//a.txt")},
        {at("dir/a.txt"), at("dir/../dir/a.txt")},
        {at("dir/a.txt"), relative},
        {at("dir/a.txt"), at("dirLink/a.txt")},
        {at("tree"), at("tree/")},
        {at("tree"), at("./tree")},
        {at("tree"), at("tree/.")},
    };
    for (const auto& [from, to] : pairs) {
        move(from, to);
        move(to, from);
        copy(from, to);
        copy(to, from);
    }
    copyFile(Path(at("dir/a.txt")), Path(at("dirLink/a.txt")));
    copyDirectory(at("tree"), at("tree/"));
    EXPECT_EQ(contentOf(at("dir/a.txt")), "a");
    EXPECT_EQ(contentOf(at("tree/b.txt")), "b");
    EXPECT_EQ(namesIn(at("dir")), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(namesIn(at("tree")), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"dir", "dirLink", "tree"}));
}

TEST_F(PathRelationsTest, aTargetInsideTheSourceOrASourceInsideTheTargetIsRefused)
{
    folder.writeFile("tree/sub/b.txt", "b");
    makeLink(at("tree"), at("treeLink"));
    const std::vector<std::pair<std::string, std::string>> pairs{
        {at("tree"), at("tree/sub")},
        {at("tree"), at("tree/sub/new")},
        {at("tree"), at("treeLink/sub/new")},
        {at("tree/sub"), at("tree")},
        {at("tree/sub/b.txt"), at("tree/")},
    };
    for (const auto& [from, to] : pairs) {
        EXPECT_THROW(move(from, to), DirectoryError) << from << " -> " << to;
        EXPECT_THROW(copy(from, to), DirectoryError) << from << " -> " << to;
    }
    // Through a link to the folder; a copy takes the text as a Path, which ends at the link itself.
    EXPECT_THROW(move(at("tree/sub/b.txt"), at("treeLink/")), DirectoryError);
    EXPECT_EQ(contentOf(at("tree/sub/b.txt")), "b");
    EXPECT_EQ(namesIn(at("tree")), std::vector<std::string>{"sub"});
    EXPECT_EQ(namesIn(at("tree/sub")), std::vector<std::string>{"b.txt"});
}

TEST_F(PathRelationsTest, aLinkIsMovedAsALinkButNeverOverWhatItPointsTo)
{
    folder.writeFile("target.txt", "precious");
    makeLink(at("target.txt"), at("link"));
    EXPECT_THROW(move(at("link"), at("target.txt")), FileError);
    EXPECT_EQ(contentOf(at("target.txt")), "precious");

    move(at("link"), at("moved"));
    EXPECT_TRUE(isLink(at("moved")));
    EXPECT_EQ(contentOf(at("moved")), "precious");
}

} // namespace
} // namespace zel::file_system
