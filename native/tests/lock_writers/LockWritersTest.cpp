#include "zel/lock_writers/LockWriters.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

namespace zel::lock_writers {
namespace {

constexpr pid_t self = 1000;
constexpr pid_t writer = 2000;
constexpr time_t aSecond = 1'800'000'000;

timespec at(time_t seconds, long nanoseconds = 0)
{
    return {seconds, nanoseconds};
}

// What a judge makes of a lock's writer: by how the process stands, and when it started beside when
// the lock was made.
TEST(LockWriters, aWriterIsGoneByItsStateOrByAStartAfterTheLock)
{
    const timespec made = at(aSecond, 300'000'000);
    const timespec before = at(aSecond - 60);
    const timespec after = at(aSecond + 60);
    struct Case {
        std::string name;
        ProcessState state;
        std::optional<timespec> started;
        bool leftBehind;
    };
    const Case cases[] = {
        {"gone", ProcessState::Gone, before, true},
        {"a zombie", ProcessState::Zombie, before, true},
        {"another program (a thread of the kernel)", ProcessState::RunsAnotherProgram, before, true},
        {"the program, started before", ProcessState::RunsTheProgram, before, false},
        {"the program, start unknown", ProcessState::RunsTheProgram, std::nullopt, false},
        {"the program, started after: the id was handed on", ProcessState::RunsTheProgram, after, true},
        {"hidden, started before", ProcessState::Hidden, before, false},
        {"hidden, start unknown", ProcessState::Hidden, std::nullopt, false},
        {"hidden, started after: the lock's time says it is not its writer", ProcessState::Hidden, after, true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const ProcessQueries queries{
            [&each](pid_t, const std::string&) { return each.state; }, [&each](pid_t) { return each.started; }};
        EXPECT_EQ(isLeftBehind(writer, "ZELlauncher", made, {self, at(aSecond - 600)}, queries), each.leftBehind);
    }
}

// A lock's time beside a start: a file system of whole seconds (FAT: even ones) stamps a write with
// the start of its second, which may come before its writer's start, but never by that whole second.
TEST(LockWriters, aLocksFileTimeIsOlderThanAStartOnlyBeyondWhatItsFileSystemCutsOff)
{
    struct Case {
        std::string name;
        timespec fileTime;
        timespec started;
        bool older;
    };
    const Case cases[] = {
        {"nanoseconds, written after the start", at(aSecond, 600'000'000), at(aSecond, 500'000'000), false},
        {"nanoseconds, within the clock's tick before", at(aSecond, 490'000'000), at(aSecond, 500'000'000), false},
        {"nanoseconds, a second before", at(aSecond - 1, 500'000'000), at(aSecond, 500'000'000), true},
        {"whole seconds, written in the second of the start", at(aSecond + 1), at(aSecond + 1, 900'000'000), false},
        {"two seconds, written in the two of the start", at(aSecond), at(aSecond + 1, 900'000'000), false},
        {"whole seconds, a second and more before", at(aSecond - 1), at(aSecond + 1, 100'000'000), true},
        {"two seconds, two and more before", at(aSecond - 2), at(aSecond, 100'000'000), true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const timespec made = latestWriteTime(each.fileTime);
        EXPECT_EQ(isOlderThan(made, each.started), each.older);
        // This process's own id: a lock older than it is a predecessor's of the same id.
        EXPECT_EQ(isLeftBehind(self, "ZELlauncher", made, {self, each.started}, ProcessQueries{}), each.older);
        // Another process of the program: one that started after the lock was made did not write it.
        const ProcessQueries queries{[](pid_t, const std::string&) { return ProcessState::RunsTheProgram; },
            [&each](pid_t) { return std::optional<timespec>(each.started); }};
        EXPECT_EQ(isLeftBehind(writer, "ZELlauncher", made, {self, std::nullopt}, queries), each.older);
    }
    EXPECT_FALSE(isOlderThan(std::nullopt, at(aSecond)));
    EXPECT_FALSE(isOlderThan(at(aSecond - 600), std::nullopt));
}

} // namespace
} // namespace zel::lock_writers
