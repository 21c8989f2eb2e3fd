/*
 * Carries one launch from its start info to a judged result. launch stores the start info and
 * settles elevation, then launchProcess starts the program through the implementation, announces
 * it and, when asked, waits and compares the exit code with the success range. The stored start
 * info links the two, so launchProcess must not run without it. Failures travel as exceptions, and
 * launch emits processFailed for those that leave launchProcess before passing them on.
 */
#include "zel/process_launching/ProcessLauncher.h"

#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/logging/Logging.h"
#include "zel/process_launching/ProcessError.h"
#include "zel/process_launching/internals/ProcessLauncherImpl.h"

#include <fmt/format.h>

#include <exception>

namespace zel::process_launching {

ProcessLauncher::ProcessLauncher()
    : ProcessLauncher(std::make_unique<internal::ProcessLauncherImpl>())
{
}

ProcessLauncher::ProcessLauncher(std::unique_ptr<ProcessLauncherImplementationInterface> implementation)
    : m_implementation(std::move(implementation))
{
}

ProcessLauncher::~ProcessLauncher()
{
    m_implementation->stop(1);
}

LaunchedInfo ProcessLauncher::launch(const StartInfo& startInfo)
{
    m_currentStartInfo = startInfo;
    logging::logInformation("Launching process: {}.", startInfo);
    const bool elevate = m_implementation->needsElevation(startInfo.elevationMode, startInfo.command);
    try {
        return launchProcess(elevate);
    } catch (const std::exception&) {
        // Uses the parameter because the deferred reset has already emptied m_currentStartInfo
        // while the exception left launchProcess.
        emit processFailed(startInfo);
        throw;
    }
}

LaunchedInfo ProcessLauncher::launchProcess(bool elevate)
{
    // Declared first so that a return, a failed start and a rejected exit code all drop the child
    // and the start info.
    const fundamentals::NamedDeferredAction resetAtEnd("Resetting Process Launcher", [this] { reset(); });
    // A copy: a receiver of processTerminated may start another launch on this object.
    const StartInfo startInfo = m_currentStartInfo.value();

    Pid pid;
    if (elevate) {
        m_implementation->launchElevated(startInfo.command, startInfo.arguments, startInfo.initialDirectory, pid);
    } else {
        m_implementation->launch(
            startInfo.command, startInfo.arguments, startInfo.initialDirectory, startInfo.elevationMode, pid, elevate);
    }
    // The exit code 0 is a placeholder: without waiting it is returned as is and says nothing
    // about how the process ends.
    LaunchedInfo result{pid, 0, elevate};
    emit processLaunched(result);
    if (!startInfo.wait) {
        return result;
    }

    const ProcessExit exit = m_implementation->waitForExit(startInfo.elevationMode, elevate);
    if (exit.signal != 0) {
        // A process ended by a signal has no exit code and never counts as a success.
        throw ProcessError(pid,
            fmt::format("The execution of '{}' was ended by the signal {}. The exit code was expected to be {}.",
                startInfo.command, exit.signal, startInfo.successRange));
    }
    if (!accepts(startInfo.successRange, exit.exitCode)) {
        throw ProcessError(pid,
            fmt::format("The execution of '{}' exited with a failure code. The exit code was expected to be {}.",
                startInfo.command, startInfo.successRange),
            exit.exitCode);
    }
    logging::logInformation("Process finished successfully with exit code {}. {}", exit.exitCode, startInfo);
    result.exitCode = exit.exitCode;
    // The process has already succeeded here, so a receiver's exception is only logged; letting it
    // out would make launch emit processFailed for a good run.
    try {
        emit processTerminated(result);
    } catch (const std::exception& error) {
        logging::logError("Error while handling processTerminated signal: {}", error.what());
    } catch (...) {
        logging::logError("Unknown error while handling processTerminated signal.");
    }
    return result;
}

void ProcessLauncher::reset()
{
    m_implementation->resetPid();
    m_currentStartInfo.reset();
}

void ProcessLauncher::kill()
{
    m_implementation->kill();
}

} // namespace zel::process_launching
