/*
 * Starts one child process at a time through the elevation backend, then waits for it or ends it.
 * launch and launchElevated choose the route and may hand over to each other; a successful start
 * goes through adopt, which records the child's handle and id. checkStart, waitForExit and kill
 * each work on a copy of that handle taken under m_childMutex, so a kill from another thread can
 * get through during a wait. The record stays until resetPid or the next adopt.
 */
#include "zel/process_launching/internals/ProcessLauncherImpl.h"

#include "zel/file_system/Path.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"
#include "zel/process_launching/Elevation.h"
#include "zel/process_launching/ProcessError.h"

#include "platform/elevation/ElevationBackend.h"

#include <Poco/Path.h>

#include <fmt/format.h>

#include <cerrno>
#include <optional>

#include <signal.h>

namespace zel::process_launching::internal {

namespace {

constexpr const char* elevationFailed = "Failed launching process which requires elevation.";
constexpr const char* exitCodeUnreadable = "The exit code of the process could not be read.";

// Exit statuses carry 8 bits; the programs' own codes are signed 8-bit values (a failure of -1
// arrives as 255), so the status is read back as signed.
std::int32_t toExitCode(int status)
{
    // The unsigned cast keeps the low 8 bits and the signed one reinterprets them: 3 stays 3, 127
    // stays 127, and 200 becomes 200 - 256 = -56.
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(status));
}

} // namespace

ProcessLauncherImpl::ProcessLauncherImpl()
    : ProcessLauncherImpl(platform::elevation::systemElevationBackend())
{
}

ProcessLauncherImpl::ProcessLauncherImpl(std::shared_ptr<platform::elevation::ElevationBackend> backend)
    : m_backend(std::move(backend))
{
}

ProcessLauncherImpl::~ProcessLauncherImpl() = default;

bool ProcessLauncherImpl::needsElevation(ElevationMode mode, const std::string& command)
{
    if (mode == ElevationMode::Elevate || mode == ElevationMode::ElevateAllowSystemImpersonation) {
        return true;
    }
    // The mode alone does not rule elevation out: with DontChange, and even with Deelevate, the
    // layer found for the command can still ask for it.
    return hasCompatibilityLayer(command, runAsAdministratorLayer);
}

// Picks the route by file type first and by mode second, then has checkStart confirm the result. A
// backend StartError becomes a ProcessError that names the command and the error code; other
// exceptions pass unchanged.
void ProcessLauncherImpl::launch(const std::string& command, const std::vector<Argument>& arguments,
    const std::string& initialDirectory, ElevationMode mode, Pid& pid, bool& elevated)
{
    elevated = false;
    const file_system::Path path(command);
    try {
        const std::string extension = Poco::Path(command).getExtension();
        // A shortcut is opened as a document whatever the mode, and only the first argument goes
        // along; with no arguments an empty one is passed.
        if (extension.size() == 3 && fundamentals::equalsIgnoreCase(extension, std::string("lnk"))) {
            const platform::elevation::ChildProcess child = launchDocument(
                *m_backend, command, arguments.empty() ? Argument("") : arguments.front(), initialDirectory);
            adopt(child);
            // After a stop, pid keeps the caller's value, so a caller that passed an empty id gets
            // the exception from checkStart instead of a process.
            if (!m_stopped.load()) {
                pid = Pid(static_cast<std::uint32_t>(child.pid()));
            }
        } else {
            switch (mode) {
            case ElevationMode::Elevate:
            case ElevationMode::ElevateAllowSystemImpersonation:
                logging::logError("Changing to use elevation for the command, '{}'.", command);
                // ProcessLauncher sends elevating modes straight to launchElevated, so this serves
                // direct callers. The two methods cannot call each other endlessly, because
                // launchElevated comes back with DontChange.
                launchElevated(command, arguments, initialDirectory, pid);
                break;
            case ElevationMode::Deelevate:
                // Rights need dropping only when this process has them; otherwise a plain start
                // already gives an unelevated child.
                if (m_backend->isElevated()) {
                    logging::logInformation("Starting deelevated process ({}) from an elevated one.", command);
                    const platform::elevation::ChildProcess child
                        = deelevatedLaunch(*m_backend, path, arguments, initialDirectory);
                    adopt(child);
                    pid = Pid(static_cast<std::uint32_t>(child.pid()));
                } else {
                    plainStart(command, arguments, initialDirectory, pid);
                }
                break;
            case ElevationMode::DontChange:
                plainStart(command, arguments, initialDirectory, pid);
                break;
            default:
                (void)fundamentals::toValueName(mode); // throws: the mode has no name
                break;
            }
        }
    } catch (const platform::elevation::StartError& error) {
        throw ProcessError(
            fmt::format("Failed launching process '{}', supplied error code: {}.", command, error.errorCode()), error);
    }
    checkStart(command, pid);
}

void ProcessLauncherImpl::plainStart(
    const std::string& command, const std::vector<Argument>& arguments, const std::string& initialDirectory, Pid& pid)
{
    const platform::elevation::ChildProcess child
        = m_backend->start(platform::elevation::StartRequest{command, argumentTexts(arguments), initialDirectory});
    // Returning before adopt leaves pid untouched and this child unrecorded, which checkStart then
    // reports as a failed launch.
    if (m_stopped.load()) {
        return; // a stopped launcher hands out no process; the handle's end reaps the child
    }
    adopt(child);
    pid = Pid(static_cast<std::uint32_t>(child.pid()));
}

// Confirms that the id handed to the caller belongs to the child now on record. A kill arriving
// just before this check does not upset it, since kill clears m_pid but leaves the handle that is
// compared here.
void ProcessLauncherImpl::checkStart(const std::string& command, Pid pid) const
{
    const platform::elevation::ChildProcess started = child();
    if (pid.isNone() || !started.holdsChild() || started.pid() != static_cast<pid_t>(pid.value())) {
        throw ProcessError("Failed opening process '" + command + "' after launching.");
    }
    try {
        // Still running and already ended both pass.
        (void)started.poll();
    } catch (const platform::elevation::WaitError& error) {
        throw ProcessError(fmt::format("Failed checking process '{}', return error code '{}'{}.", command, -1,
            fmt::format(", last error code '{}'", error.code().value())));
    }
}

// Asks the backend for an elevated start only when this process lacks the rights itself. Returning
// normally means a child was adopted and pid is set.
void ProcessLauncherImpl::launchElevated(
    const std::string& command, const std::vector<Argument>& arguments, const std::string& initialDirectory, Pid& pid)
{
    const file_system::Path path(command);
    if (m_backend->isElevated()) {
        logging::logDebug("Process is currently elevated and will skip using UAC.");
        bool elevated = false;
        // DontChange gives a plain start, whose child inherits the rights this process already
        // has. The local flag only satisfies the signature; launch sets it to false.
        launch(command, arguments, initialDirectory, ElevationMode::DontChange, pid, elevated);
        return;
    }
    logging::logInformation("Launching '{}' using a UAC-based launch.", command);
    // The program gets its arguments only, as on a plain start; the working directory plays no
    // part on this path.
    const platform::elevation::ElevatedStart answer
        = m_backend->startElevated(platform::elevation::StartRequest{path.text(), argumentTexts(arguments), {}});
    // A refusal and a technical failure throw the same message, so only the log tells them apart.
    // Past the switch, the answer holds a started child.
    switch (answer.outcome) {
    case platform::elevation::ElevatedStart::Outcome::Started:
        break;
    case platform::elevation::ElevatedStart::Outcome::Declined:
        logging::logError("User refused elevation.");
        throw ProcessError(elevationFailed);
    case platform::elevation::ElevatedStart::Outcome::Failed:
        logging::logError("Privilege elevation failed ({})! Cannot continue.", answer.errorCode);
        throw ProcessError(elevationFailed);
    }
    adopt(answer.child);
    pid = Pid(static_cast<std::uint32_t>(answer.child.pid()));
    logging::logInformation("UAC launch succeeded under PID {}.", pid);
}

ProcessExit ProcessLauncherImpl::waitForExit(ElevationMode mode, bool elevated)
{
    const bool shouldUseClientService
        = mode == ElevationMode::ElevateAllowSystemImpersonation && elevated && !m_backend->isElevated();
    logging::logDebug("waitForExit - shouldUseClientService: {}.", shouldUseClientService);

    // Waiting on a copy keeps m_childMutex free during the unlimited wait; holding it would block
    // kill, which needs the same mutex to reach the child.
    const platform::elevation::ChildProcess started = child();
    if (!started.holdsChild()) {
        logging::logWarning("Failed getting process exit code: error {}; process may have already exited.", ECHILD);
        throw ProcessError(pid(), exitCodeUnreadable);
    }
    platform::elevation::ExitStatus status;
    try {
        status = started.wait();
    } catch (const platform::elevation::WaitError& error) {
        logging::logError("Failed waiting for process: error {}.", error.code().value());
        // Takes the id from the handle because a kill from another thread may have set m_pid to 0
        // by now.
        throw ProcessError(Pid(static_cast<std::uint32_t>(started.pid())), exitCodeUnreadable);
    }
    if (status.signalled) {
        // The 0 here is no success: callers must look at the signal first, as ProcessLauncher
        // does. A child ended by SIGKILL gives exit code 0 and signal 9.
        return ProcessExit{0, status.value};
    }
    return ProcessExit{toExitCode(status.value), 0};
}

void ProcessLauncherImpl::kill()
{
    // Read before m_pid is cleared, so the messages below can still name the process.
    const Pid target = pid();
    try {
        const platform::elevation::ChildProcess started = child();
        // The poll keeps the signal from going to a child that has already ended; that case, like
        // having no child at all, is logged and is not an error.
        if (started.holdsChild() && !started.poll()) {
            started.kill(SIGKILL);
            // The id only: a launch waiting on this child still reads how it ended through the
            // handle, whether its wait began before the kill or after it. The launch's reset
            // drops the handle.
            m_pid = 0;
        } else {
            logging::logInformation("Did not kill process PID {}, as it's not running.", target);
        }
    } catch (const std::system_error& error) {
        throw ProcessError(fmt::format("Could not kill the process with PID {}.", target), error);
    }
}

// Raises a flag that later starts consult, and nothing here lowers it again. A running child is
// neither signalled nor waited for.
void ProcessLauncherImpl::stop(std::int32_t code)
{
    const std::lock_guard lock(m_mutex);
    m_stopped.exchange(true);
    m_stopCode = code;
}

// Afterwards waitForExit throws and kill only logs, until another child is adopted.
void ProcessLauncherImpl::resetPid()
{
    m_pid = 0;
    const std::lock_guard lock(m_childMutex);
    m_child = {};
}

// Stores handle and id under one lock, replacing any earlier child, which kill and waitForExit can
// then no longer reach.
void ProcessLauncherImpl::adopt(const platform::elevation::ChildProcess& child)
{
    const std::lock_guard lock(m_childMutex);
    m_child = child;
    m_pid = static_cast<std::uint32_t>(child.pid());
}

platform::elevation::ChildProcess ProcessLauncherImpl::child() const
{
    const std::lock_guard lock(m_childMutex);
    return m_child;
}

} // namespace zel::process_launching::internal
