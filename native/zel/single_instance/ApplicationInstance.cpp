#include "zel/single_instance/ApplicationInstance.h"

#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/file_system/FileOperations.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/logging/Logging.h"
#include "zel/process_launching/ProcessQueries.h"
#include "zel/single_instance/LockFileError.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

namespace zel::single_instance {

using fundamentals::Optional;

namespace {

constexpr std::string_view lockExtension = ".lock";

} // namespace

ApplicationInstance::ApplicationInstance(const std::string& lockDirectory, InstanceInformation information)
    : m_lockDirectory(lockDirectory)
    , m_mutexName(std::move(information.mutexName))
    , m_filename(std::move(information.filename))
    , m_suffix(std::move(information.suffix))
    , m_additionalMutexes(std::move(information.additionalMutexes))
{
}

ApplicationInstance::~ApplicationInstance() = default;

std::string ApplicationInstance::formatLockName(const std::string& suffixText)
{
    const std::string separatorText = m_suffix.hasValue() ? separator() : std::string();
    return fmt::vformat(namePattern(),
        fmt::make_format_args(fmt::arg("filename", m_filename.value()), fmt::arg("separator", separatorText),
            fmt::arg("suffix", suffixText)));
}

Optional<std::string> ApplicationInstance::lockFileName()
{
    if (!m_filename.hasValue()) {
        return {};
    }
    return formatLockName(m_suffix.hasValue() ? m_suffix.value() : std::string());
}

std::string ApplicationInstance::namePattern()
{
    return "{filename}{separator}{suffix}";
}

Optional<std::string> ApplicationInstance::glob()
{
    if (!m_filename.hasValue()) {
        return {};
    }
    return formatLockName(m_suffix.hasValue() ? "*" + std::string(lockExtension) : std::string(lockExtension));
}

std::vector<std::string> ApplicationInstance::otherMutexNames()
{
    return {};
}

std::string ApplicationInstance::separator()
{
    return "-";
}

void ApplicationInstance::removeLockFile(const LockFile& lockFile)
{
    logging::logDebug("Attempting to to delete the lock file for '{}'", lockFile.processFileName());
    try {
        file_system::deleteFile(lockFile.path());
    } catch (const std::exception& error) {
        throw LockFileError(lockFile, "Failed to remove the lock file via OS delete.", error);
    }
}

LockFile ApplicationInstance::makeLockFile()
{
    return LockFile(m_lockDirectory, m_filename.hasValue() ? m_filename.value() : std::string(), lockFileName());
}

Optional<LockFile> ApplicationInstance::acquire()
{
    // A guard that cannot be taken whole holds none of it.
    const std::size_t heldBefore = m_heldMutexes.size();
    try {
        return acquireAll();
    } catch (...) {
        m_heldMutexes.resize(heldBefore);
        throw;
    }
}

Optional<LockFile> ApplicationInstance::acquireAll()
{
    if (m_mutexName.hasValue()) {
        m_heldMutexes.push_back(createGlobalMutex(m_mutexName.value()));
    }
    for (const std::string& name : m_additionalMutexes) {
        try {
            m_heldMutexes.push_back(createGlobalMutex(name));
        } catch (const SingleInstanceError& error) {
            logging::logWarning("Failed to lock additional mutex '{}': {}", name, error.what());
        }
    }
    if (!m_filename.hasValue()) {
        return {};
    }
    LockFile lockFile = makeLockFile();
    try {
        lockFile.create();
    } catch (const LockFileError& error) {
        logging::logError("Failed to create a lock file for '{}': {}.", m_filename.value(), error.what());
        removeLockFile(lockFile);
        lockFile.create();
    }
    return lockFile;
}

void ApplicationInstance::releaseMutexes()
{
    m_heldMutexes.clear();
}

bool ApplicationInstance::isInstanceRunning()
{
    if (m_mutexName.hasValue() && globalMutexExists(m_mutexName.value())) {
        return true;
    }
    if (!m_filename.hasValue()) {
        return false;
    }
    const Optional<bool> stale = makeLockFile().isStale();
    return !stale.hasValue() || !stale.value();
}

OtherInstances ApplicationInstance::otherInstances()
{
    OtherInstances found;
    for (const std::string& name : otherMutexNames()) {
        const bool ownName = m_mutexName.hasValue() && m_mutexName.value() == name;
        if (!ownName && globalMutexExists(name)) {
            found.mutexes.push_back(name);
        }
    }
    const Optional<std::string> filter = glob();
    if (!filter.hasValue()) {
        return found;
    }
    const Optional<std::string> ownLockName = lockFileName();
    for (const file_system::Path& path :
        file_system::findFiles(m_lockDirectory, {filter.value()}, file_system::SearchMode::CurrentFolder, 0)) {
        std::string name = file_system::fileName(path);
        const std::size_t extension = name.rfind(lockExtension);
        if (extension != std::string::npos) {
            name.erase(extension, lockExtension.size());
        }
        if (ownLockName.hasValue() && name == ownLockName.value()) {
            continue;
        }
        const LockFile other(m_lockDirectory, m_filename.value(), Optional<std::string>(name));
        const Optional<bool> stale = other.isStale();
        if (stale.hasValue() && !stale.value()) {
            found.lockFiles.push_back(path.text());
        }
    }
    return found;
}

Optional<bool> ApplicationInstance::detectOtherInstance()
{
    const OtherInstances others = otherInstances();
    if (!others.mutexes.empty()) {
        logging::logInformation("Detected other application instance (mutex '{}').", others.mutexes.front());
        return true;
    }
    if (!m_filename.hasValue()) {
        logging::logDebug("The application instance, '{}', does not use file locks.",
            m_mutexName.hasValue() ? m_mutexName.value() : std::string("<unnamed>"));
        return {};
    }
    const LockFile own = makeLockFile();
    for (const std::string& path : others.lockFiles) {
        // Path identity is case-sensitive here.
        if (!(file_system::Path(path) == own.path())) {
            logging::logInformation("Detected another application instance (lock file '{}').", path);
            return true;
        }
    }
    const Optional<bool> present = own.exists();
    if (!present.hasValue()) {
        logging::logError("Failed to check if application lock file exists. Assuming that another instance of the "
                          "application is not running.");
        return {};
    }
    if (!present.value()) {
        logging::logInformation("Detected no other application instance (no lock file).");
        return {};
    }
    const Optional<bool> stale = own.isStale();
    if (!stale.hasValue()) {
        logging::logError("Failed to check if application lock file is stale. Assuming that another instance of the "
                          "application is not running.");
        return {};
    }
    if (stale.value()) {
        logging::logInformation("Detected no other application instance (lock file is stale).");
        return {};
    }
    const Optional<process_launching::Pid> pid = own.readPid();
    if (!pid.hasValue()) {
        logging::logError("Failed to retrieve the PID of the other application instance from its lock file. Assuming "
                          "it's not actually running.");
        return {};
    }
    // The file is live: its process runs this program by the lock file's one rule (the same
    // executable name), or hides what it runs. Only this process's own file is no other instance.
    return pid.value() != process_launching::currentPid();
}

} // namespace zel::single_instance
