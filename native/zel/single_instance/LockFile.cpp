#include "zel/single_instance/LockFile.h"

#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/file_system/FileDescriptors.h"
#include "zel/file_system/FileOperations.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/file_system/RegularFileOpening.h"
#include "zel/lock_writers/ProcessStates.h"
#include "zel/logging/Logging.h"
#include "zel/process_launching/ProcessQueries.h"
#include "zel/single_instance/LockFileError.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>

#include <sys/stat.h>

namespace zel::single_instance {

using fundamentals::Optional;
using process_launching::Pid;

namespace {

constexpr std::string_view lockFileExtension = ".lock";

file_system::Path pathOf(const std::string& folder, const std::string& lockName)
{
    return file_system::Path(folder) / (lockName + std::string(lockFileExtension));
}

Pid pidOf(pid_t process)
{
    return Pid(static_cast<std::uint32_t>(process));
}

// The judgement's queries through the given providers.
lock_writers::ProcessQueries queriesOf(
    RunningProcessProvider running, ProcessPathProvider path, ProcessStartProvider started)
{
    return {[running = std::move(running), path = std::move(path)](pid_t process, const std::string& program) {
                if (!running(pidOf(process))) {
                    return lock_writers::ProcessState::Gone;
                }
                // The id may have been handed to another program since the owner ended.
                return lock_writers::runsProgram(
                           path(pidOf(process)), program, lock_writers::ProgramMatch::PathEndIgnoringCase)
                    ? lock_writers::ProcessState::RunsTheProgram
                    : lock_writers::ProcessState::RunsAnotherProgram;
            },
        [started = std::move(started)](pid_t process) -> std::optional<timespec> {
            if (!started) {
                return std::nullopt;
            }
            const Optional<timespec> start = started(pidOf(process));
            return start.hasValue() ? std::optional<timespec>(start.value()) : std::nullopt;
        }};
}

// What is at the path itself: a link is never followed, whatever it leads to (the user's file or
// folder, another lock file, nothing, itself).
std::optional<mode_t> kindAt(const std::string& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status.st_mode & S_IFMT;
}

// Something is at the path that is neither a regular file nor a folder (which is replaced): a link,
// a named pipe, whose opening would wait for a writer, a socket, a device.
bool holdsAnotherKindOfFile(const std::string& path)
{
    const std::optional<mode_t> kind = kindAt(path);
    return kind && *kind != S_IFREG && *kind != S_IFDIR;
}

// The id a lock file's text starts with, after white space: decimal digits, none when there are no
// digits or more than 64 bits hold.
struct ReadId {
    std::optional<std::uint64_t> value;
    bool outOfRange = false;
};

ReadId idIn(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string_view::npos) {
        return {};
    }
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (std::size_t index = start; index < text.size() && text[index] >= '0' && text[index] <= '9'; ++index) {
        if (__builtin_mul_overflow(value, 10U, &value)
            || __builtin_add_overflow(value, static_cast<unsigned>(text[index] - '0'), &value)) {
            return {std::nullopt, true};
        }
        ++digits;
    }
    return digits == 0 ? ReadId{} : ReadId{value, false};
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

LockFilePlaceTaken::LockFilePlaceTaken(const LockFile& lockFile)
    : GuardPartNotCreated(
        "something that is not a regular file is in the place of the lock file.", 0, lockFile.path().text())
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
    , m_path(pathOf(folder, m_lockName))
    , m_pidProvider(std::move(pidProvider))
{
    if (!m_pidProvider) {
        throw LockFileError(*this, "Cannot create lock file object for without a PID provider.");
    }
    if (!runningProcessProvider) {
        throw LockFileError(*this, "Cannot create lock file object for without a running process provider.");
    }
    if (!processPathProvider) {
        throw LockFileError(*this, "Cannot create lock file object for without a process path provider.");
    }
    m_queries
        = queriesOf(std::move(runningProcessProvider), std::move(processPathProvider), std::move(processStartProvider));
}

LockFile::LockFile(const std::string& folder, std::string processFileName, Optional<std::string> lockName)
    : m_processFileName(std::move(processFileName))
    , m_lockName(lockName.hasValue() ? std::move(lockName).value() : m_processFileName)
    , m_path(pathOf(folder, m_lockName))
    , m_pidProvider(process_launching::currentPid)
    , m_queries(lock_writers::systemQueries(
          lock_writers::ProgramMatch::PathEndIgnoringCase, lock_writers::LockOwners::ThisUser))
{
}

bool LockFile::isStale(const Optional<Pid>& pid) const
{
    // An id above the largest process id names no process.
    if (!pid.hasValue() || pid.value().value() > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) {
        return true;
    }
    const Pid own = m_pidProvider();
    return lock_writers::isLeftBehind(static_cast<pid_t>(pid.value().value()), m_processFileName, writtenAt(),
        {static_cast<pid_t>(own.value()), ownStart(own)}, m_queries);
}

bool LockFile::isOwnedHere(const Optional<Pid>& pid) const
{
    if (!pid.hasValue()) {
        return false;
    }
    const Pid own = m_pidProvider();
    return pid.value() == own && !lock_writers::isOlderThan(writtenAt(), ownStart(own));
}

std::optional<timespec> LockFile::writtenAt() const
{
    struct stat status { };
    if (::lstat(m_path.text().c_str(), &status) != 0) {
        return std::nullopt;
    }
    return lock_writers::latestWriteTime(status.st_mtim);
}

std::optional<timespec> LockFile::ownStart(Pid own) const
{
    return m_queries.started(static_cast<pid_t>(own.value()));
}

void LockFile::create()
{
    if (holdsAnotherKindOfFile(m_path.text())) {
        throw LockFilePlaceTaken(*this);
    }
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
    if (kindAt(m_path.text()) == S_IFDIR && !file_system::deleteFileOrDirectory(m_path)) {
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
        return kindAt(m_path.text()) == S_IFREG;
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
        const file_system::RegularFileOpening opened = file_system::openRegularFile(m_path.text(), O_RDONLY);
        if (opened.placeTaken || opened.error == ENOENT || opened.error == ENOTDIR) {
            logging::logDebug("Lock file '{}' doesn't exist.", m_path);
            return {};
        }
        const file_system::Descriptor file(opened.descriptor);
        // An id is a few digits: the rest of a longer file is not read.
        std::string contents;
        if (file.get() < 0 || file_system::readToEnd(file.get(), contents, 64) != 0) {
            logging::logWarning("Failed to retrieve lock file contents ('{}').", m_path);
            return {};
        }
        const ReadId read = idIn(contents);
        if (!read.value) {
            logging::logError("Failed to read PID from lock file '{}': {}", m_path,
                read.outOfRange ? "the number is out of range." : "no number at its start.");
            return {};
        }
        constexpr std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
        if (*read.value > largest) {
            logging::logWarning(
                "Converted PID, {}, is too large to fit in the Pid type (max: {}).", *read.value, largest);
            return {};
        }
        return Pid(static_cast<std::uint32_t>(*read.value));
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
