#pragma once

#include "zel/error_handling/TracedError.h"

#include <string>

namespace zel::single_instance {

// The guard of a program's single instance could not be taken or asked.
class SingleInstanceError : public error_handling::TracedError {
public:
    using TracedError::TracedError;
};

// The named mutex is held by another holder: another instance runs.
class GlobalMutexHeld : public SingleInstanceError {
public:
    using SingleInstanceError::SingleInstanceError;
};

// A part of the guard could not be made where it goes: no other holder is known.
class GuardPartNotCreated : public SingleInstanceError {
public:
    // The place is the part's folder or path, when known.
    GuardPartNotCreated(const std::string& message, int systemError, std::string place = {});

    // The system's error number of the failing step; 0 when it gave none.
    [[nodiscard]] int systemError() const noexcept { return m_systemError; }
    [[nodiscard]] const std::string& place() const noexcept { return m_place; }

private:
    int m_systemError;
    std::string m_place;
};

// The named mutex could not be made (its folder cannot be written or is no private folder, no space
// is left for its file); the place is the folder where the mutexes live.
class GlobalMutexNotCreated : public GuardPartNotCreated {
public:
    using GuardPartNotCreated::GuardPartNotCreated;
};

// The local socket through which the next start asks this instance to quit could not be made at its
// path (a path longer than a local socket can name, something else in its place, no inode left),
// which is the place: the guard cannot serve.
class HandOverSocketNotCreated : public GuardPartNotCreated {
public:
    using GuardPartNotCreated::GuardPartNotCreated;
};

// The instance that holds the guard did not answer the request to quit, or did not quit.
class OtherInstanceNotResponding : public SingleInstanceError {
public:
    using SingleInstanceError::SingleInstanceError;
};

// Whether the error says another instance holds the guard, rather than that the guard could not be
// made or asked.
[[nodiscard]] bool isHeldByAnother(const SingleInstanceError& error) noexcept;

// Why the guard could not be made, in the system's words: the part's place and the text of its
// error number, or, for the lock file, the system's answer to making and writing a file in the lock
// folder again (which makes the folder when it can), else the first line of the error's message.
[[nodiscard]] std::string notCreatedReason(const SingleInstanceError& error, const std::string& lockFolder);

} // namespace zel::single_instance
