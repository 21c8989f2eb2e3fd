/*
 * Checks that a value whose write was given up stays readable in the program and reaches the file
 * only when a write is asked for again. For a live writer's lock and for a FIFO, a fresh process
 * stores "first", places the lock, tries a second write, and compares what the settings object
 * reads with the file's own text, both beside the lock and after it is gone.
 */
#include "tests/support/settings_locks/GivenUpWrites.h"

#include "zel/settings/SettingsLockWait.h"

#include "tests/support/common/FileSystemTestFixture.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/SettingsLocks.h"
#include "tests/support/settings_locks/FoundLocks.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

void expectGivenUpWriteBeside(FoundLock found, const DoorSettingsUse& use)
{
    const std::string file = use.file();
    // The file must hold "first" before the lock is placed, or the later checks could not tell a
    // kept value from a missing one.
    ASSERT_TRUE(use.write(QStringLiteral("first")));
    std::optional<LockHolder> holder;
    const std::string lock = placeFoundLock(file, found, holder);

    EXPECT_FALSE(use.write(QStringLiteral("given up")));
    EXPECT_EQ(use.read(), QStringLiteral("given up")) << "the run keeps the value it could not write";
    // Lets a write that was put off to the event loop happen now, so that the next check would see
    // it.
    QCoreApplication::processEvents();
    EXPECT_EQ(valueInFile(file, use.key), QStringLiteral("first"));

    // The live writer ends before its lock is removed; for the FIFO there is no holder and this
    // does nothing.
    holder.reset();
    std::filesystem::remove(lock);
    // An object's end once the lock is gone: the write given up lands only when asked again.
    EXPECT_EQ(use.read(), QStringLiteral("given up"));
    QCoreApplication::processEvents();
    EXPECT_EQ(valueInFile(file, use.key), QStringLiteral("first")) << "nothing writes without being asked";
    EXPECT_TRUE(use.save());
    EXPECT_EQ(valueInFile(file, use.key), QStringLiteral("given up"));
    EXPECT_EQ(use.read(), QStringLiteral("given up"));
}

} // namespace

void expectGivenUpWritesLandOnlyWhenAsked(const DoorSettingsUse& use)
{
    for (const FoundLock found : {FoundLock::LiveWriters, FoundLock::FifoAsLock}) {
        SCOPED_TRACE(found == FoundLock::LiveWriters ? "a live writer's lock" : "a FIFO as the lock");
        // A new run for each: a given-up write keeps the file's object for the rest of the run.
        runInFreshProcess([&use, found] {
            ASSERT_EQ(::setenv(settings::lockWaitVariable, "0", 1), 0);
            const std::filesystem::path folder = std::filesystem::path(use.file()).parent_path();
            std::filesystem::create_directories(folder);
            expectGivenUpWriteBeside(found, use);
        });
    }
}

} // namespace zel::test_support
