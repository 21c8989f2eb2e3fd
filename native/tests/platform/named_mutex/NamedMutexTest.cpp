#include "platform/named_mutex/NamedMutex.h"

#include "platform/named_mutex/RuntimeFolder.h"

#include "tests/support/common/ChildWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::named_mutex {
namespace {

TEST(NamedMutexTest, aHeldMutexCannotBeTakenAgainUntilItsDescriptorCloses)
{
    const std::string name = "Local\\HELD_UNTIL_CLOSED";
    EXPECT_FALSE(namedMutexExists(name));

    const CreateAnswer first = createNamedMutex(name);
    ASSERT_GE(first.descriptor, 0);
    EXPECT_TRUE(namedMutexExists(name));

    const CreateAnswer second = createNamedMutex(name);
    EXPECT_TRUE(second.alreadyExists);
    EXPECT_EQ(second.descriptor, -1);
    EXPECT_EQ(second.error, 0);

    ::close(first.descriptor);
    EXPECT_FALSE(namedMutexExists(name));
    const CreateAnswer third = createNamedMutex(name);
    EXPECT_GE(third.descriptor, 0);
    ::close(third.descriptor);
}

TEST(NamedMutexTest, theMutexFileIsPrivateAndNamedWithoutTheSessionPrefix)
{
    const CreateAnswer answer = createNamedMutex("Local\\PRIVATE_FILE");
    ASSERT_GE(answer.descriptor, 0);
    const std::string path = runtimeFolder() + "/PRIVATE_FILE";
    EXPECT_EQ(mutexFilePath("Local\\PRIVATE_FILE"), path);
    struct stat status { };
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ::close(answer.descriptor);
}

TEST(NamedMutexTest, namesThatCannotBeAFileInTheFolderAreRefused)
{
    for (const std::string name : {"", "Local\\", ".", "..", "Local\\..", "a/b", "Local\\a\\b", "../escape"}) {
        SCOPED_TRACE(name);
        const CreateAnswer answer = createNamedMutex(name);
        EXPECT_EQ(answer.descriptor, -1);
        EXPECT_EQ(answer.error, EINVAL);
        EXPECT_FALSE(namedMutexExists(name));
    }
}

TEST(NamedMutexTest, aMutexHeldByAnotherProcessIsSeenAndGoesWhenItExits)
{
    const std::string name = "Local\\HELD_BY_CHILD";
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const CreateAnswer answer = createNamedMutex(name);
        const char taken = answer.descriptor >= 0 ? 'y' : 'n';
        (void)!::write(toParent[1], &taken, 1);
        char done;
        (void)!::read(toChild[0], &done, 1);
        ::_exit(0);
    }
    char taken = 0;
    ASSERT_EQ(::read(toParent[0], &taken, 1), 1);
    ASSERT_EQ(taken, 'y');

    EXPECT_TRUE(namedMutexExists(name));
    EXPECT_TRUE(createNamedMutex(name).alreadyExists);

    (void)!::write(toChild[1], "x", 1);
    const auto ended = zel::test_support::waitForChild(child, "the child that holds the mutex");
    ASSERT_TRUE(ended.has_value());
    EXPECT_FALSE(namedMutexExists(name));
    for (int descriptor : {toParent[0], toParent[1], toChild[0], toChild[1]}) {
        ::close(descriptor);
    }
}

// A probe that took the lock, even briefly, would make some of these takes fail.
TEST(NamedMutexTest, probingNeverMakesAConcurrentTakeFail)
{
    const std::string name = "Local\\PROBED_WHILE_TAKEN";
    std::atomic<bool> stop{false};
    std::thread prober([&] {
        while (!stop) {
            (void)namedMutexExists(name);
        }
    });
    int failures = 0;
    for (int round = 0; round < 2000; ++round) {
        const CreateAnswer answer = createNamedMutex(name);
        if (answer.descriptor < 0) {
            ++failures;
        } else {
            ::close(answer.descriptor);
        }
    }
    stop = true;
    prober.join();
    EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace platform::named_mutex
