#pragma once

// The door to the settings files refusing a file (openSettingsFile throws FileError), as it refuses
// in a program: another thread keeps an object of the file whose write gave up beside the lock that
// a writer of another process holds, and that writer keeps it. The tests of each caller of the
// door run the caller where it refuses and check what the caller makes of it.
//
//     test_support::runWhereTheDoorRefuses(
//         [] { return settingsFilePath(); }, [] { EXPECT_FALSE(callerOfTheDoor()); });
//
// Every such caller turns the refusal into its own failure, with its own line, and throws nothing
// where it must not.

#include "tests/support/common/SettingsLocks.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zel::test_support {

// While it lives, the door refuses the file to every thread but its keeper: the keeper, a thread of
// its own, holds an object of the file with a change whose write gave up beside the lock of a live
// writer in another process (LockHolder). Needs the process's settings bound at 0 (the variable set
// before the process's first settings step, as runWhereTheDoorRefuses does); fails the calling
// test where the door does not refuse. Its end lets the writer go, after which the kept object
// writes its change (keptKey) and ends.
class DoorRefusal {
public:
    // The key, in a group of its own, that the kept object sets.
    static constexpr const char* keptKey = "DoorRefusal/kept";

    explicit DoorRefusal(const std::string& file);
    ~DoorRefusal();
    DoorRefusal(const DoorRefusal&) = delete;
    DoorRefusal& operator=(const DoorRefusal&) = delete;

private:
    void keep(const std::string& file);

    std::optional<LockHolder> m_writer;
    std::mutex m_mutex; // guards m_kept and m_released
    std::condition_variable m_changed;
    bool m_kept = false;
    bool m_released = false;
    std::thread m_keeper;
};

// Runs the body on the main thread of a new run of the test program (FreshProcess.h) where the
// settings' bound is 0 and the door refuses the file that `prepare` names: prepare runs first in
// that run (whose folder roots are its own) and makes what the body needs there.
void runWhereTheDoorRefuses(const std::function<std::string()>& prepare, const std::function<void()>& body);

} // namespace zel::test_support
