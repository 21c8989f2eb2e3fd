#include "zel/fundamentals/FileSizeLimit.h"

#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::fundamentals {
namespace {

constexpr rlim_t smallFileSize = 16;

// A write past the limit is one more write failure, as on a full disk, where the process would
// otherwise end by SIGXFSZ; what the process starts meets the limit as any program does.
TEST(FileSizeLimitTest, aWriteBeyondTheLimitFailsWithEfbigAndStartedProgramsGetTheSignalsDefault)
{
    test_support::runInFreshProcess([] {
        failWritesBeyondTheFileSizeLimit();
        const test_support::TemporaryFolder folder;
        rlimit hard{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &hard), 0);
        const rlimit small{smallFileSize, hard.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

        const int file = ::open(folder.filePath("written").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        const std::string bytes(2 * smallFileSize, 'x');
        EXPECT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(smallFileSize));
        errno = 0;
        EXPECT_EQ(::write(file, bytes.data(), bytes.size()), -1);
        EXPECT_EQ(errno, EFBIG);
        ::close(file);

        const std::string command = "exec head -c 64 /dev/zero > '" + folder.filePath("by-a-program") + "'";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    });
}

} // namespace
} // namespace zel::fundamentals
