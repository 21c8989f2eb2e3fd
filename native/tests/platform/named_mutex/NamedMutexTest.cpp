#include "platform/named_mutex/NamedMutex.h"

#include "platform/named_mutex/RuntimeFolder.h"

#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/OtherKindsOfFile.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/settings_locks/NoFlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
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

// In a new run: takes the mutex, says 'y' (or 'n') on the first descriptor and holds it until a
// byte comes on the second.
const zel::test_support::ProgramEntry holdTheMutex{
    "hold the mutex", [](const zel::test_support::EntryArguments& arguments) {
        const CreateAnswer answer = createNamedMutex(arguments.at(0));
        const char taken = answer.descriptor >= 0 ? 'y' : 'n';
        (void)!::write(std::stoi(arguments.at(1)), &taken, 1);
        char done;
        (void)!::read(std::stoi(arguments.at(2)), &done, 1);
        return 0;
    }};

// In a new run: takes the mutex and gives it back at once; 0 taken, 1 held by another, 2 failed.
const zel::test_support::ProgramEntry takeTheMutexOnce{
    "take the mutex once", [](const zel::test_support::EntryArguments& arguments) {
        const CreateAnswer answer = createNamedMutex(arguments.at(0));
        if (answer.descriptor >= 0) {
            ::close(answer.descriptor);
            return 0;
        }
        return answer.alreadyExists ? 1 : 2;
    }};

// Where flock follows the rules of POSIX locks (NFS), the holder's flock is its process's own
// byte-range lock, which a lock of its open description is in conflict with, and which a close of
// any other descriptor of the process on the file gives back.
TEST(NamedMutexTest, aMutexIsTakenOnceAndSeenWhateverRulesFlockFollows)
{
    for (const zel::test_support::FlockRules rules : zel::test_support::allFlockRules()) {
        SCOPED_TRACE(zel::test_support::nameOf(rules));
        zel::test_support::runInFreshProcessWith(rules, [] {
            const std::string name = "Local\\TAKEN_ONCE";
            const CreateAnswer first = createNamedMutex(name);
            ASSERT_GE(first.descriptor, 0) << std::strerror(first.error);

            EXPECT_TRUE(namedMutexExists(name));
            EXPECT_TRUE(createNamedMutex(name).alreadyExists);
            EXPECT_EQ(zel::test_support::runEntry("take the mutex once", {name}).exitCode(), 1);

            ::close(first.descriptor);
            EXPECT_FALSE(namedMutexExists(name));
            EXPECT_EQ(zel::test_support::runEntry("take the mutex once", {name}).exitCode(), 0);
        });
    }
}

TEST(NamedMutexTest, aMutexHeldByAnotherProcessIsSeenAndGoesWhenItExits)
{
    for (const zel::test_support::FlockRules rules : zel::test_support::allFlockRules()) {
        SCOPED_TRACE(zel::test_support::nameOf(rules));
        zel::test_support::runInFreshProcessWith(rules, [] {
            const std::string name = "Local\\HELD_BY_CHILD";
            int toParent[2];
            int toChild[2];
            ASSERT_EQ(::pipe2(toParent, O_CLOEXEC), 0);
            ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
            // Only the new run's ends go to it.
            ASSERT_EQ(::fcntl(toParent[1], F_SETFD, 0), 0);
            ASSERT_EQ(::fcntl(toChild[0], F_SETFD, 0), 0);
            const pid_t child = zel::test_support::startEntry(
                "hold the mutex", {name, std::to_string(toParent[1]), std::to_string(toChild[0])});
            ASSERT_NE(child, -1);
            // A new run that ends early closes the last writer, which ends the read below.
            ::close(toParent[1]);
            ::close(toChild[0]);
            char taken = 0;
            const bool held = ::read(toParent[0], &taken, 1) == 1 && taken == 'y';
            ::close(toParent[0]);
            EXPECT_TRUE(held) << "the new run did not take the mutex";
            if (held) {
                EXPECT_TRUE(namedMutexExists(name));
                EXPECT_TRUE(createNamedMutex(name).alreadyExists);
            }

            // Let go also when the checks failed, so that the new run ends.
            (void)!::write(toChild[1], "x", 1);
            ::close(toChild[1]);
            const auto ended = zel::test_support::waitForChild(child, "the new run that holds the mutex");
            ASSERT_TRUE(ended.has_value());
            EXPECT_FALSE(namedMutexExists(name));
        });
    }
}

// A probe that took the lock, even briefly, would make some of these takes fail.
TEST(NamedMutexTest, probingNeverMakesAConcurrentTakeFail)
{
    for (const zel::test_support::FlockRules rules : zel::test_support::allFlockRules()) {
        SCOPED_TRACE(zel::test_support::nameOf(rules));
        zel::test_support::runInFreshProcessWith(rules, [] {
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
        });
    }
}

// A named pipe in the mutex's place would hold a plain open until a writer came: neither the question
// nor the take waits or opens it, and it stays as it was.
TEST(NamedMutexTest, somethingThatIsNotARegularFileInTheMutexsPlaceIsNeverOpened)
{
    const std::string name = "Local\\PLACE_TAKEN";
    const std::string path = mutexFilePath(name);
    for (const zel::test_support::OtherKindOfFile& kind : zel::test_support::notRegularFiles()) {
        SCOPED_TRACE(kind.name);
        std::filesystem::remove(path);
        kind.make(path);
        EXPECT_FALSE(namedMutexExists(name));
        const CreateAnswer answer = createNamedMutex(name);
        EXPECT_EQ(answer.descriptor, -1);
        EXPECT_TRUE(answer.placeTaken);
        EXPECT_FALSE(answer.alreadyExists);
        struct stat status { };
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        EXPECT_FALSE(S_ISREG(status.st_mode));
    }
    std::filesystem::remove(path);
    const CreateAnswer regular = createNamedMutex(name);
    EXPECT_GE(regular.descriptor, 0);
    EXPECT_FALSE(regular.placeTaken);
    ::close(regular.descriptor);
}

} // namespace
} // namespace platform::named_mutex
