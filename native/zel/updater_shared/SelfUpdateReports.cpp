/*
 * Fills the common failure report for four kinds of self-update failure. Each constructor passes
 * its sub-type first and its values by position, with {} for the rest. SelfUpdateFailedReport
 * takes its sub-type from the enumeration, by the same names that toValueName gives; the other
 * three have fixed texts.
 */
#include "zel/updater_shared/SelfUpdateReports.h"

#include <utility>

namespace zel::updater_shared {

const std::string& selfUpdateFailureReasonName(SelfUpdateFailureReason reason)
{
    static const std::string hashMismatch{"self_update_failed_hash_mismatch"};
    static const std::string locking{"self_update_failed_locking"};
    switch (reason) {
    case SelfUpdateFailureReason::self_update_failed_hash_mismatch:
        return hashMismatch;
    case SelfUpdateFailureReason::self_update_failed_locking:
        return locking;
    }
    // Reached only by a number that is none of the enumeration's values.
    fundamentals::throwUnrecognisedConversion("SelfUpdateFailureReason", fundamentals::toUnderlying(reason));
}

// The destination path is the third argument of the base and the process arguments the eleventh,
// so each {} between them holds a place and must stay.
SelfUpdateFailedReport::SelfUpdateFailedReport(
    SelfUpdateFailureReason reason, std::string destinationPath, std::string processArguments)
    : ClientSelfUpdateFailedType(selfUpdateFailureReasonName(reason), {}, std::move(destinationPath), {}, {}, {}, {},
        {}, {}, {}, std::move(processArguments))
{
}

InvalidSelfUpdateManifestSignatureReport::InvalidSelfUpdateManifestSignatureReport(std::string context)
    : ClientSelfUpdateFailedType(
        "invalid_self_update_manifest_signature", {}, {}, std::move(context), {}, {}, {}, {}, {}, {}, {})
{
}

SelfUpdateParsingErrorReport::SelfUpdateParsingErrorReport(std::string destinationPath, std::string context)
    : ClientSelfUpdateFailedType(
        "self_update_parsing_error", {}, std::move(destinationPath), std::move(context), {}, {}, {}, {}, {}, {}, {})
{
}

// The response code belongs in the seventh place, after three {} that follow the destination path.
SelfUpdateServerErrorReport::SelfUpdateServerErrorReport(std::string destinationPath, std::string responseCode)
    : ClientSelfUpdateFailedType(
        "self_update_server_error", {}, std::move(destinationPath), {}, {}, {}, std::move(responseCode), {}, {}, {}, {})
{
}

} // namespace zel::updater_shared

template <>
std::string zel::fundamentals::toValueName<zel::updater_shared::SelfUpdateFailureReason>(
    zel::updater_shared::SelfUpdateFailureReason reason)
{
    return zel::updater_shared::selfUpdateFailureReasonName(reason);
}
