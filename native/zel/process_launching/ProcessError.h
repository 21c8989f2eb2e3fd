#pragma once

#include "zel/error_handling/TracedError.h"
#include "zel/process_launching/Pid.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <string>

namespace zel::process_launching {

// A failed operation on a process. The exit code is kept when the failure is about one.
class ProcessError : public error_handling::TracedError {
public:
    static constexpr std::int32_t noExitCode = std::numeric_limits<std::int32_t>::min();

    explicit ProcessError(const std::string& message, std::int32_t exitCode = noExitCode);
    ProcessError(const std::string& message, const std::exception& cause, std::int32_t exitCode = noExitCode);
    // "Failed performing an operation upon the process ID ..." with the specifics as the reason.
    ProcessError(Pid pid, const std::string& specifics, std::int32_t exitCode = noExitCode);

    [[nodiscard]] std::int32_t exitCode() const noexcept { return m_exitCode; }
    [[nodiscard]] bool hasExitCode() const noexcept { return m_exitCode != noExitCode; }

    // Empty without an exit code, else " Which gave the exit code <code>.".
    [[nodiscard]] static std::string exitCodeMessage(std::int32_t exitCode);

private:
    std::int32_t m_exitCode;
};

// The process asked about has ended (or never existed); no exit code.
class NonExistentProcessError : public ProcessError {
public:
    NonExistentProcessError(Pid pid, const std::string& specifics);
};

} // namespace zel::process_launching
