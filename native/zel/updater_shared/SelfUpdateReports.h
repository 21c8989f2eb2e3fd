#pragma once

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/problem_reports/ClientSelfUpdateFailedType.h"

#include <cstdint>
#include <string>

namespace zel::updater_shared {

// Why a self-update failed, as the report's sub-type names it.
enum class SelfUpdateFailureReason : std::int32_t {
    self_update_failed_hash_mismatch = 0,
    self_update_failed_locking = 1,
};

// The value's name. Throws std::logic_error for a number that is no reason.
[[nodiscard]] const std::string& selfUpdateFailureReasonName(SelfUpdateFailureReason reason);

// A downloaded file failed its check: the file and the run's options in one line.
class SelfUpdateFailedReport : public problem_reports::ClientSelfUpdateFailedType {
public:
    SelfUpdateFailedReport(SelfUpdateFailureReason reason, std::string destinationPath, std::string processArguments);
};

// The updater's own manifest has no valid signature: the signature file's path.
class InvalidSelfUpdateManifestSignatureReport : public problem_reports::ClientSelfUpdateFailedType {
public:
    explicit InvalidSelfUpdateManifestSignatureReport(std::string context);
};

// A manifest could not be parsed: its path and the text as received.
class SelfUpdateParsingErrorReport : public problem_reports::ClientSelfUpdateFailedType {
public:
    SelfUpdateParsingErrorReport(std::string destinationPath, std::string context);
};

// The manifest request failed after its retries: the address and the bare status, empty
// (but present) when no response came.
class SelfUpdateServerErrorReport : public problem_reports::ClientSelfUpdateFailedType {
public:
    SelfUpdateServerErrorReport(std::string destinationPath, std::string responseCode);
};

} // namespace zel::updater_shared

template <>
inline constexpr bool zel::fundamentals::hasValueNames<zel::updater_shared::SelfUpdateFailureReason> = true;

template <>
[[nodiscard]] std::string zel::fundamentals::toValueName<zel::updater_shared::SelfUpdateFailureReason>(
    zel::updater_shared::SelfUpdateFailureReason reason);
