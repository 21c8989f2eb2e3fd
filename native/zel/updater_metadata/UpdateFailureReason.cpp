/*
 * Sorts a launch error into one of four reasons and gives each reason its fixed text. The error's
 * dynamic type is looked at first, then whether it has an exit code, and last which ReturnCode
 * that number is.
 */
#include "zel/updater_metadata/UpdateFailureReason.h"

#include "zel/fundamentals/ReturnCode.h"
#include "zel/process_launching/ProcessError.h"

#include <cstdint>

namespace zel::updater_metadata {

const std::string& failureReasonName(UpdateFailureReason reason)
{
    // Static because the function returns a reference, which must outlive the call.
    static const std::string disk{"disk"};
    static const std::string network{"network"};
    static const std::string other{"other"};
    static const std::string unknown{"unknown"};
    switch (reason) {
    case UpdateFailureReason::disk:
        return disk;
    case UpdateFailureReason::network:
        return network;
    case UpdateFailureReason::other:
        return other;
    case UpdateFailureReason::unknown:
        return unknown;
    }
    fundamentals::throwUnrecognisedConversion("UpdateFailureReason", fundamentals::toUnderlying(reason));
}

UpdateFailureReason failureReasonOf(const std::exception& error) noexcept
{
    // The pointer form of the cast yields null on a mismatch instead of throwing, as this noexcept
    // function needs.
    const auto* processError = dynamic_cast<const process_launching::ProcessError*>(&error);
    if (processError == nullptr) {
        return UpdateFailureReason::unknown;
    }
    if (!processError->hasExitCode()) {
        return UpdateFailureReason::other;
    }
    // For example, 0xFFFFFFEB keeps its low byte 0xEB, which is 235 unsigned and -21 as a signed
    // byte.
    const auto number = static_cast<std::int8_t>(static_cast<std::uint8_t>(processError->exitCode()));
    // Tested before the cast, so the switch sees only real codes.
    if (!fundamentals::isReturnCode(number)) {
        return UpdateFailureReason::other;
    }
    switch (static_cast<fundamentals::ReturnCode>(number)) {
    case fundamentals::ReturnCode::FailedMovingFiles:
        return UpdateFailureReason::disk;
    case fundamentals::ReturnCode::FailedDownloadingFiles:
    case fundamentals::ReturnCode::FailedDownloadMetadata:
        return UpdateFailureReason::network;
    default:
        return UpdateFailureReason::other;
    }
}

} // namespace zel::updater_metadata

template <>
std::string zel::fundamentals::toValueName<zel::updater_metadata::UpdateFailureReason>(
    zel::updater_metadata::UpdateFailureReason reason)
{
    return zel::updater_metadata::failureReasonName(reason);
}
