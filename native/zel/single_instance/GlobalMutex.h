#pragma once

// Named mutexes of the user's session that mark a running instance. Holding one is the mark:
// nobody waits on it, and it is gone once its holder lets it go or exits.

#include <memory>
#include <string>

namespace zel::single_instance {

// A held named mutex; destroying it lets the mutex go.
class GlobalMutex {
public:
    virtual ~GlobalMutex() = default;
};

// Takes the named mutex. Throws GlobalMutexHeld when another holder has it ("already exists"),
// GlobalMutexNotCreated when it cannot be made: its place is the folder of the mutexes, or the
// mutex's file where something that is not a regular file is in its place. Only processes of the
// same user can see or take it.
[[nodiscard]] std::unique_ptr<GlobalMutex> createGlobalMutex(const std::string& name);

// Whether some process holds the named mutex. Asks without taking it; one that cannot be asked
// counts as absent.
[[nodiscard]] bool globalMutexExists(const std::string& name);

} // namespace zel::single_instance
