#include "zel/single_instance/SingleInstanceError.h"

#include "zel/file_system/WriteRefusal.h"
#include "zel/single_instance/LockFileError.h"

#include <system_error>
#include <utility>

namespace zel::single_instance {

GlobalMutexNotCreated::GlobalMutexNotCreated(const std::string& message, int systemError, std::string folder)
    : SingleInstanceError(message)
    , m_systemError(systemError)
    , m_folder(std::move(folder))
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
        const std::string reason = std::generic_category().message(mutex->systemError());
        return mutex->folder().empty() ? reason : mutex->folder() + ": " + reason;
    }
    // The lock file's error names the step that failed, not the system's answer.
    if (!lockFolder.empty()) {
        if (const std::error_code refusal = file_system::refusalToWriteIn(lockFolder)) {
            return refusal.message();
        }
    }
    const std::string& message = error.message();
    return message.substr(0, message.find('\n'));
}

} // namespace zel::single_instance
