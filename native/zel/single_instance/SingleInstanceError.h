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

// The named mutex could not be made (its folder cannot be written or is no private folder, no space
// is left for its file): no other holder is known.
class GlobalMutexNotCreated : public SingleInstanceError {
public:
    // The folder is where the mutexes live, when known.
    GlobalMutexNotCreated(const std::string& message, int systemError, std::string folder = {});

    // The system's error number of the failing step.
    [[nodiscard]] int systemError() const noexcept { return m_systemError; }
    [[nodiscard]] const std::string& folder() const noexcept { return m_folder; }

private:
    int m_systemError;
    std::string m_folder;
};

// Whether the error says another instance holds the guard, rather than that the guard could not be
// made or asked.
[[nodiscard]] bool isHeldByAnother(const SingleInstanceError& error) noexcept;

// Why the guard could not be made, in the system's words: the mutexes' folder and the text of the
// mutex's error number, or, for the lock file, the system's answer to making and writing a file in
// the lock folder again (which makes the folder when it can), else the first line of the error's
// message.
[[nodiscard]] std::string notCreatedReason(const SingleInstanceError& error, const std::string& lockFolder);

} // namespace zel::single_instance
