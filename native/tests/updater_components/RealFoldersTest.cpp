/*
 * Decides whether a path stays inside a folder once the links on its way are followed. The fixture
 * builds a tree of real folders and links; the main test sends each path through a long-lived
 * RealFolderCheck and through the single call isReallyInside, which must agree. The other tests
 * cover a folder that appears between two questions and a base that cannot be resolved.
 */
#include "zel/updater_components/RealFolders.h"

#include "zel/error_handling/TracedError.h"
#include "zel/updater_components/RealFolderCheck.h"

#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zel::updater_components {
namespace {

namespace fs = std::filesystem;

// An install folder with real folders, a file, and links that stay inside, lead out, lead nowhere
// or loop; beside it a folder of its own that is reached only through a link.
class RealFoldersTest : public ::testing::Test {
protected:
    RealFoldersTest()
    {
        fs::create_directories(base() / "bin/sub");
        fs::create_directories(outside() / "gui");
        std::ofstream(base() / "bin/file.txt") << "x";
        fs::create_directory_symlink(base() / "bin/sub", base() / "inner");
        fs::create_directory_symlink(outside() / "gui", base() / "out");
        // Neither this target nor that of loop-a exists when its link is made; creating a symbolic
        // link does not require one.
        fs::create_directory_symlink(base() / "nowhere-target", base() / "dangling");
        fs::create_directory_symlink(base() / "loop-b", base() / "loop-a");
        fs::create_directory_symlink(base() / "loop-a", base() / "loop-b");
        fs::create_directory_symlink(base(), linkedBase());
    }

    [[nodiscard]] fs::path base() const { return fs::path(m_root.path()) / "install"; }
    [[nodiscard]] fs::path linkedBase() const { return fs::path(m_root.path()) / "install-link"; }
    [[nodiscard]] fs::path outside() const { return m_outside.path(); }

    test_support::TemporaryFolder m_root;
    test_support::TemporaryFolder m_outside;
};

TEST_F(RealFoldersTest, oneCheckAnswersEveryPathAsTheLinksOnItsWayLead)
{
    // Folders that do not exist yet count as inside, and so does a path below a plain file, as no
    // link leads away there. The dangling link is refused although its target would lie in the
    // install folder, because it cannot be resolved. The base is not inside itself, and relative
    // paths are refused.
    const std::vector<std::pair<fs::path, bool>> cases{
        {base() / "a.txt", true},
        {base() / "bin/a.txt", true},
        {base() / "bin/sub/a.txt", true},
        // Asked again: the folders found real before answer alike.
        {base() / "bin/sub/b.txt", true},
        {base() / "new/deeper/a.txt", true},
        {base() / "bin/new/a.txt", true},
        {base() / "inner/a.txt", true},
        {base() / "bin/file.txt/a.txt", true},
        {base() / "bin/../bin/a.txt", true},
        {base() / "out/a.txt", false},
        {base() / "out/new/a.txt", false},
        {base() / "dangling/a.txt", false},
        {base() / "loop-a/a.txt", false},
        {base() / "../elsewhere.txt", false},
        {outside() / "gui/a.txt", false},
        {base(), false},
        {"relative/a.txt", false},
    };
    // One object serves all rows, so what it remembers from one path must not change the answer
    // for another. Each path is also asked twice within its row.
    RealFolderCheck check(base());
    RealFolderCheck throughLink(linkedBase());
    for (const auto& [path, inside] : cases) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(check.isInside(path), inside);
        EXPECT_EQ(isReallyInside(base(), path), inside);
        EXPECT_EQ(check.isInside(path), inside);
        // The same paths below a base that is itself a link.
        const fs::path below = path.lexically_relative(base());
        // The order of the conditions matters: for a relative path lexically_relative gives an
        // empty path, whose begin() must not be dereferenced. Paths that start with ".." after the
        // conversion lie beside the base and have no counterpart below the link.
        if (path.is_absolute() && path != base() && *below.begin() != "..") {
            EXPECT_EQ(throughLink.isInside(linkedBase() / below), inside);
        }
    }
    EXPECT_NO_THROW(check.requireInside(base() / "bin/a.txt"));
    EXPECT_THROW(check.requireInside(base() / "out/a.txt"), error_handling::TracedError);
}

TEST_F(RealFoldersTest, aMissingFolderIsLookedAtAgainOnceItIsMade)
{
    RealFolderCheck check(base());
    // The folder is missing, so the path counts as inside. That answer must not be remembered:
    // once a link leading out takes the name, the same object has to refuse the path.
    EXPECT_TRUE(check.isInside(base() / "later/a.txt"));
    fs::create_directory_symlink(outside() / "gui", base() / "later");
    EXPECT_FALSE(check.isInside(base() / "later/a.txt"));
}

TEST_F(RealFoldersTest, aBaseThatCannotBeResolvedHoldsNothing)
{
    // With no real folder to compare against, even a path directly below the given base is
    // refused, by the object and by the single call alike.
    for (const fs::path& folder : {base() / "dangling", base() / "loop-a"}) {
        RealFolderCheck check(folder);
        EXPECT_FALSE(check.isInside(folder / "a.txt")) << folder;
        EXPECT_FALSE(isReallyInside(folder, folder / "a.txt")) << folder;
    }
}

} // namespace
} // namespace zel::updater_components
