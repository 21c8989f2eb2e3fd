/*
 * Builds the texts of process errors from a message, an optional exit code sentence and an
 * optional reason. Each optional part brings its own leading space or line break, so an absent one
 * leaves no gap.
 */
#include "zel/process_launching/ProcessError.h"

#include <fmt/format.h>

namespace zel::process_launching {
namespace {

std::string specificReason(const std::string& specifics)
{
    return specifics.empty() ? std::string() : "\nSpecific Reason: " + specifics;
}

} // namespace

ProcessError::ProcessError(const std::string& message, std::int32_t exitCode)
    : TracedError(message + exitCodeMessage(exitCode))
    , m_exitCode(exitCode)
{
}

ProcessError::ProcessError(const std::string& message, const std::exception& cause, std::int32_t exitCode)
    : TracedError(message + exitCodeMessage(exitCode), cause)
    , m_exitCode(exitCode)
{
}

// For process 42, code 5 and the specifics "denied", the text is "Failed performing an operation
// upon the process ID 42. Which gave the exit code 5.", then "Specific Reason: denied" on a new
// line.
ProcessError::ProcessError(Pid pid, const std::string& specifics, std::int32_t exitCode)
    : TracedError(fmt::format("Failed performing an operation upon the process ID {pid}.{exitCodeMessage}{specifics}",
        fmt::arg("pid", pid), fmt::arg("exitCodeMessage", exitCodeMessage(exitCode)),
        fmt::arg("specifics", specificReason(specifics))))
    , m_exitCode(exitCode)
{
}

// Runs before the base class is built, so it may use only its argument.
std::string ProcessError::exitCodeMessage(std::int32_t exitCode)
{
    if (exitCode == noExitCode) {
        return {};
    }
    return fmt::format(" Which gave the exit code {}.", exitCode);
}

NonExistentProcessError::NonExistentProcessError(Pid pid, const std::string& specifics)
    : ProcessError(fmt::format("The process {} no longer exists.{}", pid, specificReason(specifics)))
{
}

} // namespace zel::process_launching
