#include "zel/single_instance/LockFile.h"

#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/file_system/FileOperations.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/lock_writers/LockWriters.h"
#include "zel/lock_writers/ProcessStarts.h"
#include "zel/lock_writers/ProcessStates.h"
#include "zel/logging/Logging.h"
#include "zel/process_launching/ProcessQueries.h"
#include "zel/single_instance/LockFileError.h"

#include <fmt/format.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <sys/stat.h>

namespace zel::single_instance {

using fundamentals::Optional;
using process_launching::Pid;

namespace {

constexpr std::string_view lockFileExtension = ".lock";

std::optional<timespec> standardOf(const Optional<timespec>& time)
{
    return time.hasValue() ? std::optional<timespec>(time.value()) : std::nullopt;
}

// The program's path, or where the system hides its link (another user's process), the first word
// of its command line.
std::string standardProcessPath(Pid pid)
{
    try {
        return process_launching::processImagePath(pid);
    } catch (const std::exception&) {
        std::string seen = pid.value() <= static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())
            ? lock_writers::programOf(static_cast<pid_t>(pid.value()))
            : std::string();
        if (seen.empty()) {
            throw;
        }
        return seen;
    }
}

Optional<timespec> standardProcessStart(Pid pid)
{
    if (pid.value() > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) {
        return {};
    }
    const std::optional<timespec> started = lock_writers::processStart(static_cast<pid_t>(pid.value()));
    return started ? Optional<timespec>(*started) : Optional<timespec>();
}

} // namespace

LockFileError::LockFileError(const LockFile& lockFile, const std::string& reason)
    : SingleInstanceError(
        fmt::format("Failed performing an operation on the lock file '{}': {}", lockFile.path(), reason))
{
}

LockFileError::LockFileError(const LockFile& lockFile, const std::string& reason, const std::exception& cause)
    : SingleInstanceError(
        fmt::format("Failed performing an operation on the lock file '{}': {}", lockFile.path(), reason), cause)
{
}

LockFileOwned::LockFileOwned(const LockFile& lockFile, const std::string& reason)
    : SingleInstanceError(
        fmt::format("Failed performing an operation on the lock file '{}': {}", lockFile.path(), reason))
{
}

LockFile::LockFile(const std::string& folder, std::string processFileName, PidProvider pidProvider,
    RunningProcessProvider runningProcessProvider, ProcessPathProvider processPathProvider,
    Optional<std::string> lockName, ProcessStartProvider processStartProvider)
    : m_processFileName(std::move(processFileName))
    , m_lockName(lockName.hasValue() ? std::move(lockName).value() : m_processFileName)
    , m_path(file_system::Path(folder) / (m_lockName + std::string(lockFileExtension)))
    , m_pidProvider(std::move(pidProvider))
    , m_runningProcessProvider(std::move(runningProcessProvider))
    , m_processPathProvider(std::move(processPathProvider))
    , m_processStartProvider(std::move(processStartProvider))
{
    if (!m_pidProvider) {
        throw LockFileError(*this, "Cannot create lock file object for without a PID provider.");
    }
    if (!m_runningProcessProvider) {
        throw LockFileError(*this, "Cannot create lock file object for without a running process provider.");
    }
    if (!m_processPathProvider) {
        throw LockFileError(*this, "Cannot create lock file object for without a process path provider.");
    }
}

LockFile::LockFile(const std::string& folder, std::string processFileName, Optional<std::string> lockName)
    : LockFile(folder, std::move(processFileName), process_launching::currentPid, process_launching::isProcessRunning,
        standardProcessPath, std::move(lockName), standardProcessStart)
{
}

bool LockFile::isStale(const Optional<Pid>& pid) const
{
    // An id above the largest process id names no process.
    if (!pid.hasValue() || pid.value().value() > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) {
        return true;
    }
    const lock_writers::ProcessQueries queries{
        [this](pid_t process, const std::string& program) {
            if (!m_runningProcessProvider(Pid(static_cast<std::uint32_t>(process)))) {
                return lock_writers::ProcessState::Gone;
            }
            // The id may have been handed to another program since the owner ended.
            return fundamentals::endsWithIgnoreCase(
                       m_processPathProvider(Pid(static_cast<std::uint32_t>(process))), program)
                ? lock_writers::ProcessState::RunsTheProgram
                : lock_writers::ProcessState::RunsAnotherProgram;
        },
        [this](pid_t process) { return startOf(Pid(static_cast<std::uint32_t>(process))); }};
    const Pid own = m_pidProvider();
    return lock_writers::isLeftBehind(static_cast<pid_t>(pid.value().value()), m_processFileName, writtenAt(),
        {static_cast<pid_t>(own.value()), startOf(own)}, queries);
}

bool LockFile::isOwnedHere(const Optional<Pid>& pid) const
{
    if (!pid.hasValue()) {
        return false;
    }
    const Pid own = m_pidProvider();
    return pid.value() == own && !lock_writers::isOlderThan(writtenAt(), startOf(own));
}

std::optional<timespec> LockFile::writtenAt() const
{
    struct stat status { };
    if (::stat(m_path.text().c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status.st_mtim;
}

std::optional<timespec> LockFile::startOf(Pid pid) const
{
    return m_processStartProvider ? standardOf(m_processStartProvider(pid)) : std::nullopt;
}

void LockFile::create()
{
    const Optional<bool> present = exists();
    if (!present.hasValue()) {
        throw LockFileError(*this, "failed to check if the lock file is already locked.");
    }
    if (present.value()) {
        const Optional<Pid> pid = readPid();
        bool ownedHere = false;
        try {
            ownedHere = isOwnedHere(pid);
        } catch (const LockFileError&) {
            throw;
        } catch (const std::exception& error) {
            throw LockFileError(*this, "failed to check if the lock file is already owned", error);
        }
        if (ownedHere) {
            throw LockFileOwned(*this, "the lock file is already owned.");
        }
        bool stale = false;
        try {
            stale = isStale(pid);
        } catch (const LockFileError&) {
            throw;
        } catch (const std::exception& error) {
            throw LockFileError(*this, "failed to check if the lock file is stale", error);
        }
        if (!stale) {
            throw LockFileOwned(*this, "the lock file is not stale.");
        }
    }
    write();
}

void LockFile::write()
{
    if (file_system::directoryExists(m_path) && !file_system::deleteFileOrDirectory(m_path)) {
        throw LockFileError(*this, "failed to remove directory occupying the lock file's location.");
    }
    try {
        file_system::createFile(m_path);
    } catch (const std::exception& error) {
        logging::logWarning("Failed to create lock file '{}': {}.", m_path, error.what());
        throw LockFileError(*this, error.what(), error);
    }
    const std::string text = fmt::format("{}", m_pidProvider());
    if (!file_system::WriteToFile(m_path, text.data(), text.size())) {
        throw LockFileError(*this, "failed to write PID to the file.");
    }
}

void LockFile::release() noexcept
{
    try {
        const Optional<bool> present = exists();
        if (!present.hasValue() || !present.value()) {
            return;
        }
        const Optional<bool> owned = isOwned();
        if (owned.hasValue() && owned.value()) {
            file_system::deleteFile(m_path);
        }
    } catch (const std::exception& error) {
        logging::logError("Failed to unlock the lock file '{}': {}", m_path, error.what());
    } catch (...) {
        logging::logError("Unknown error while trying to unlock the lock file '{}'.", m_path);
    }
}

Optional<bool> LockFile::exists() const noexcept
{
    try {
        return file_system::fileExists(m_path);
    } catch (const std::exception& error) {
        logging::logError("Failed to check if lock file '{}' exists: {}", m_path, error.what());
    } catch (...) {
        logging::logError("Unknown error while trying to check if lock file '{}' exists.", m_path);
    }
    return {};
}

Optional<Pid> LockFile::readPid() const noexcept
{
    try {
        if (!file_system::exists(m_path)) {
            logging::logDebug("Lock file '{}' doesn't exist.", m_path);
            return {};
        }
        const Optional<std::string> contents = file_system::readFile(m_path);
        if (!contents.hasValue()) {
            logging::logWarning("Failed to retrieve lock file contents ('{}').", m_path);
            return {};
        }
        constexpr std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
        const std::uint64_t value = std::stoull(contents.value(), nullptr, 10);
        if (value > largest) {
            logging::logWarning("Converted PID, {}, is too large to fit in the Pid type (max: {}).", value, largest);
            return {};
        }
        return Pid(static_cast<std::uint32_t>(value));
    } catch (const std::exception& error) {
        logging::logError("Failed to read PID from lock file '{}': {}", m_path, error.what());
    } catch (...) {
        logging::logError("Unknown error while trying to read PID from lock file '{}'.", m_path);
    }
    return {};
}

Optional<bool> LockFile::isStale() const noexcept
{
    try {
        return isStale(readPid());
    } catch (const std::exception& error) {
        logging::logError("Failed to check if lock file '{}' is stale: {}", m_path, error.what());
    } catch (...) {
        logging::logError("Unknown error while trying to check if lock file '{}' is stale.", m_path);
    }
    return {};
}

Optional<bool> LockFile::isOwned() const noexcept
{
    try {
        return isOwnedHere(readPid());
    } catch (const std::exception& error) {
        logging::logError("Failed to check if lock file '{}' is owned: {}", m_path, error.what());
    } catch (...) {
        logging::logError("Unknown error while trying to check if lock file '{}' is owned.", m_path);
    }
    return {};
}

} // namespace zel::single_instance
