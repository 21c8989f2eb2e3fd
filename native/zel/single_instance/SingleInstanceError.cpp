/*
 * Sorts single-instance errors by their dynamic type: held by another instance, or a part that
 * could not be made. For the latter it picks the most telling reason available, from the error
 * number down to the message's first line.
 */
#include "zel/single_instance/SingleInstanceError.h"

#include "zel/file_system/WriteRefusal.h"
#include "zel/single_instance/LockFileError.h"

#include <system_error>
#include <utility>

namespace zel::single_instance {

namespace {

std::string firstLine(const std::string& text)
{
    // Without a newline find gives npos, and substr then keeps the whole text.
    return text.substr(0, text.find('\n'));
}

} // namespace

GuardPartNotCreated::GuardPartNotCreated(const std::string& message, int systemError, std::string place)
    : SingleInstanceError(message)
    , m_systemError(systemError)
    , m_place(std::move(place))
{
}

bool isHeldByAnother(const SingleInstanceError& error) noexcept
{
    // Casting pointers gives null on a mismatch, where casting references would throw out of this
    // noexcept function.
    return dynamic_cast<const GlobalMutexHeld*>(&error) != nullptr
        || dynamic_cast<const LockFileOwned*>(&error) != nullptr
        || dynamic_cast<const OtherInstanceNotResponding*>(&error) != nullptr;
}

std::string notCreatedReason(const SingleInstanceError& error, const std::string& lockFolder)
{
    if (const auto* part = dynamic_cast<const GuardPartNotCreated*>(&error)) {
        // EACCES at place /a/b gives "/a/b: Permission denied".
        const std::string reason = part->systemError() != 0 ? std::generic_category().message(part->systemError())
                                                            : firstLine(error.message());
        return part->place().empty() ? reason : part->place() + ": " + reason;
    }
    // The lock file's error names the step that failed, not the system's answer.
    if (!lockFolder.empty()) {
        if (const std::error_code refusal = file_system::refusalToWriteIn(lockFolder)) {
            return refusal.message();
        }
    }
    return firstLine(error.message());
}

} // namespace zel::single_instance
