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

std::string notCreatedReason(const SingleInstanceError& error, const std::string& lockFolder)
{
    if (const auto* mutex = dynamic_cast<const GlobalMutexNotCreated*>(&error)) {
        return std::generic_category().message(mutex->systemError());
    }
    // The lock file's error names the step that failed, not the system's answer.
    std::error_code refusal;
    if (!lockFolder.empty()) {
        std::filesystem::create_directories(lockFolder, refusal);
    }
    if (!refusal && !lockFolder.empty()) {
        const std::string probe = lockFolder + "/.zel-lock-probe-" + std::to_string(::getpid());
        const int descriptor = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            refusal = std::error_code(errno, std::generic_category());
        } else {
            ::close(descriptor);
            ::unlink(probe.c_str());
        }
    }
    if (refusal) {
        return refusal.message();
    }
    const std::string& message = error.message();
    return message.substr(0, message.find('\n'));
}

} // namespace zel::single_instance
