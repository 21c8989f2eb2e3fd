#include "platform/named_mutex/RuntimeFolder.h"

#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::named_mutex {
namespace {

// Points XDG_RUNTIME_DIR at a folder of the test's own for the test's life.
class RuntimeFolderTest : public ::testing::Test {
protected:
    static mode_t modeOf(const std::string& path)
    {
        struct stat status { };
        EXPECT_EQ(::lstat(path.c_str(), &status), 0);
        return status.st_mode & 07777;
    }

    zel::test_support::TemporaryFolder root{zel::test_support::TemporaryFolder::ForSockets{}};

private:
    zel::test_support::ScopedEnvironmentVariable m_runtimeRoot{"XDG_RUNTIME_DIR", root.path()};
};

TEST_F(RuntimeFolderTest, isMadePrivateBelowTheRuntimeRoot)
{
    const std::string folder = runtimeFolder();
    EXPECT_EQ(folder, root.filePath("zel"));
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(RuntimeFolderTest, anExistingFolderOfOursLosesGroupAndOtherPermissions)
{
    ASSERT_EQ(::mkdir(root.filePath("zel").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(root.filePath("zel").c_str(), 0777), 0);
    EXPECT_EQ(modeOf(runtimeFolder()), 0700u);
}

TEST_F(RuntimeFolderTest, somethingElseInItsPlaceIsRefused)
{
    std::ofstream(root.filePath("zel")) << "not a folder";
    EXPECT_THROW((void)runtimeFolder(), std::system_error);

    ASSERT_EQ(::unlink(root.filePath("zel").c_str()), 0);
    ASSERT_EQ(::mkdir(root.filePath("elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(root.filePath("elsewhere").c_str(), root.filePath("zel").c_str()), 0);
    EXPECT_THROW((void)runtimeFolder(), std::system_error);
}

TEST_F(RuntimeFolderTest, aFolderOfAnotherUserIsRefused)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the folder to another user";
    }
    ASSERT_EQ(::mkdir(root.filePath("zel").c_str(), 0700), 0);
    ASSERT_EQ(::chown(root.filePath("zel").c_str(), 65534, 65534), 0);
    EXPECT_THROW((void)runtimeFolder(), std::system_error);
}

TEST_F(RuntimeFolderTest, withoutARuntimeRootTheUsersTemporaryFolderIsUsed)
{
    const zel::test_support::ScopedEnvironmentVariable noRuntimeRoot("XDG_RUNTIME_DIR", std::nullopt);
    const std::string expected = "/tmp/zel-" + std::to_string(::geteuid());
    struct stat status { };
    const bool existedBefore = ::lstat(expected.c_str(), &status) == 0;
    EXPECT_EQ(runtimeFolder(), expected);
    if (!existedBefore) {
        ::rmdir(expected.c_str());
    }
}

} // namespace
} // namespace platform::named_mutex
