#include "zel/single_instance/SingleInstanceError.h"

#include "zel/single_instance/LockFileError.h"

#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace zel::single_instance {

GlobalMutexNotCreated::GlobalMutexNotCreated(const std::string& message, int systemError)
    : SingleInstanceError(message)
    , m_systemError(systemError)
{
}

bool isHeldByAnother(const SingleInstanceError& error) noexcept
{
    return dynamic_cast<const GlobalMutexHeld*>(&error) != nullptr
        || dynamic_cast<const LockFileOwned*>(&error) != nullptr;
}

namespace {

// The system's answer to making a file in the folder (made first when missing); empty when it can.
std::error_code refusalToMakeAFileIn(const std::string& folder)
{
    std::error_code refusal;
    std::filesystem::create_directories(folder, refusal);
    if (refusal) {
        return refusal;
    }
    const std::string probe = folder + "/.zel-lock-probe-" + std::to_string(::getpid());
    const int descriptor = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return {errno, std::generic_category()};
    }
    ::close(descriptor);
    ::unlink(probe.c_str());
    return {};
}

} // namespace

std::string notCreatedReason(const SingleInstanceError& error, const std::string& lockFolder)
{
    if (const auto* mutex = dynamic_cast<const GlobalMutexNotCreated*>(&error)) {
        return std::generic_category().message(mutex->systemError());
    }
    // The lock file's error names the step that failed, not the system's answer.
    if (!lockFolder.empty()) {
        if (const std::error_code refusal = refusalToMakeAFileIn(lockFolder)) {
            return refusal.message();
        }
    }
    const std::string& message = error.message();
    return message.substr(0, message.find('\n'));
}

} // namespace zel::single_instance
