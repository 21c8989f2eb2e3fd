/*
 * Gives each return code its name and a sentence for people, both from one constant table. A check
 * at compile time walks the possible code numbers and compares them with the rows, so a code
 * without a row stops the build. The two specialisations at the end look up the row through one
 * search. The name is returned as it stands, while two descriptions first get a shared constant
 * put into their placeholder.
 */
#include "zel/updater_metadata/ReturnCodeDescriptions.h"

#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/service_library/SharedConstants.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

namespace zel::updater_metadata {
namespace {

using fundamentals::ReturnCode;

// The views point at string literals, which live as long as the program, so rows can be constant
// and handed out by reference.
struct ReturnCodeText {
    ReturnCode code;
    std::string_view name;
    std::string_view description;
};

// Every code in the order of the enumeration. Two descriptions hold "{}" for a shared constant:
// the group store's client service and its display name.
constexpr std::array<ReturnCodeText, 55> returnCodeTexts{{
    {ReturnCode::UpdateNotNeeded, "UpdateNotNeeded", "Update is not needed. Everything is up-to-date."},
    {ReturnCode::TerminatedViaSignal, "TerminatedViaSignal", "Terminated via signal"},
    {ReturnCode::UpdatePending, "UpdatePending", "Update pending"},
    {ReturnCode::Successful, "Successful", "Returned successfully."},
    {ReturnCode::SentMessage, "SentMessage",
        "Message passed in argument has been sent successfully to another client."},
    {ReturnCode::AskedForShutdown, "AskedForShutdown", "Client asked another client to shutdown gracefully."},
    {ReturnCode::UnknownArgument, "UnknownArgument", "Command passed in argument is not supported."},
    {ReturnCode::BusyMutex, "BusyMutex", "Client could not start because previous instance has not been closed yet."},
    {ReturnCode::ServiceDisallowRun, "ServiceDisallowRun", "Client could not start because {} disallowed to run."},
    {ReturnCode::UpdaterPreventShutdown, "UpdaterPreventShutdown",
        "Could not send shutdown message to another client, because ClientUpdater is running."},
    {ReturnCode::UnknownProductId, "UnknownProductId", "ProductId passed in argument is not recognized."},
    {ReturnCode::MessageNotSentNoClient, "MessageNotSentNoClient",
        "Client did not send message, because there is no client to receive message."},
    {ReturnCode::ClientAlreadyRunning, "ClientAlreadyRunning",
        "Client could not start because another instance is running."},
    {ReturnCode::UpdaterPreventLaunch, "UpdaterPreventLaunch", "Client could not start because updater is running."},
    {ReturnCode::CrInstallationFailed, "CrInstallationFailed", "Crash reporter has not been initialized properly."},
    {ReturnCode::LaunchedAsApplication, "LaunchedAsApplication",
        "Service has been launched as application, not a service."},
    {ReturnCode::InvalidData, "InvalidData", "Provided data was invalid."},
    {ReturnCode::ServiceAlreadyRunning, "ServiceAlreadyRunning", "Another instance of Service is already running."},
    {ReturnCode::InvalidParams, "InvalidParams", "Parameters passed to Updater are invalid."},
    {ReturnCode::UpdaterAlreadyRunning, "UpdaterAlreadyRunning", "Another instance of Updater is already running."},
    {ReturnCode::FailedDownloadMetadata, "FailedDownloadMetadata", "Updater could not download update metadata."},
    {ReturnCode::FailedParsingMetadata, "FailedParsingMetadata", "Updater could not parse update metadata."},
    {ReturnCode::FailedDownloadingFiles, "FailedDownloadingFiles", "Updater failed downloading files"},
    {ReturnCode::FailedMovingFiles, "FailedMovingFiles", "Updater failed moving files"},
    {ReturnCode::NonPrivilegedProcess, "NonPrivilegedProcess", "Updater has been launched by non-privileged user."},
    {ReturnCode::WinXpRequireAdmin, "WinXpRequireAdmin", "Service require privileged account."},
    {ReturnCode::CouldntInstallService, "CouldntInstallService", "Could not install service."},
    {ReturnCode::CouldntStartService, "CouldntStartService", "Could not start service."},
    {ReturnCode::LaunchingUpdater, "LaunchingUpdater", "Launching Updater; exiting."},
    {ReturnCode::OSVersionTooLow, "OSVersionTooLow", "{} does not support this OS version."},
    {ReturnCode::NeedDeelevation, "NeedDeelevation", "Privilege de-elevation is needed."},
    {ReturnCode::GameAlreadyInstalled, "GameAlreadyInstalled", "ProductId passed in argument is already installed."},
    {ReturnCode::PrefetchFailed, "PrefetchFailed", "Process pre-fetch failed."},
    {ReturnCode::ProcessPrefetched, "ProcessPrefetched", "Process pre-fetched, will be executed again."},
    {ReturnCode::RequestedCleanup, "RequestedCleanup", "Requested clean-up, exiting."},
    {ReturnCode::FailedDownloadFirewallSuspected, "FailedDownloadFirewallSuspected",
        "The updater could not download the update metadata. Please make sure VessaUpdater.exe is allowed in your "
        "firewall settings."},
    {ReturnCode::TestFailed, "TestFailed", "Test failed"},
    {ReturnCode::FailedServiceUninstall, "FailedServiceUninstall",
        "The client was unable to delete a previously registered service installation."},
    {ReturnCode::OfflineProductNotFound, "OfflineProductNotFound", "No products found at specified location"},
    {ReturnCode::FailedInitializingCore, "FailedInitializingCore", "Failed to initialize Vessa"},
    {ReturnCode::ComponentForUpdateRunning, "ComponentForUpdateRunning",
        "One of the Vessa components is running. Update cannot be continued."},
    {ReturnCode::DBError, "DBError", "Database access problem."},
    {ReturnCode::ErrorWaitingForExit, "ErrorWaitingForExit", "Error while waiting for process to exit."},
    {ReturnCode::UpdateNotSupported, "UpdateNotSupported", "Update is not supported from that version."},
    {ReturnCode::UpdateDeclined, "UpdateDeclined", "Update was declined by the user."},
    {ReturnCode::VerificationFailed, "VerificationFailed", "Hash verification failed."},
    {ReturnCode::RollbackCleanUpFailed, "RollbackCleanUpFailed", "Update rollback failed."},
    {ReturnCode::SetUpVessaDirectoriesFailed, "SetUpVessaDirectoriesFailed",
        "Set-up of Vessa directories and files failed."},
    {ReturnCode::UnsupportedFilesystem, "UnsupportedFilesystem", "The filesystem is unsupported."},
    {ReturnCode::NeedElevation, "NeedElevation", "Privilege elevation is required."},
    {ReturnCode::NotificationsRendererAlreadyRunning, "NotificationsRendererAlreadyRunning",
        "Notifications renderer is already running."},
    {ReturnCode::LaunchingMigrationFailed, "LaunchingMigrationFailed", "Launching migration Client failed."},
    {ReturnCode::CompatibilityFlagsRemoved, "CompatibilityFlagsRemoved",
        "Compatibility flags were removed for the current process. Restart required."},
    {ReturnCode::UnknownFailure, "UnknownFailure", "Unknown failure."},
    {ReturnCode::AuthenticationRequired, "AuthenticationRequired", "Authentication is required."},
}};

// Walks every number an 8-bit code can take: each one that is a code must be the next row.
constexpr bool coversEveryCodeInOrder()
{
    // The row expected next. It moves on only when a number is a code and the row matches it, so
    // after the loop it equals the number of codes matched.
    std::size_t row = 0;
    // Runs from 127 down to -128, so the rows must stand in falling order of their numbers. The
    // counter is an int because an 8-bit one could not go below -128, and the loop would have no
    // end.
    for (int number = std::numeric_limits<std::int8_t>::max(); number >= std::numeric_limits<std::int8_t>::min();
         --number) {
        // Numbers that are no code are gaps in the enumeration and use up no row.
        if (!fundamentals::isReturnCode(static_cast<std::int8_t>(number))) {
            continue;
        }
        // The size is compared first, so that a table that is too short gives false instead of an
        // index past its end. A missing row shows when the next row's code differs from the
        // number. A doubled row shows at the code after it, because the second copy is still
        // waiting there.
        if (row == returnCodeTexts.size() || fundamentals::toUnderlying(returnCodeTexts[row].code) != number) {
            return false;
        }
        ++row;
    }
    // Rows left over after the last number, such as a copy of the last row, make this false.
    return row == returnCodeTexts.size();
}
// Whoever adds a code must add its row at the matching place and raise the array's size, or the
// build stops here. Names and descriptions are not checked, so a text in the wrong row would go
// unnoticed.
static_assert(coversEveryCodeInOrder(), "returnCodeTexts must hold every ReturnCode once, in the enumeration's order");

// Returns a reference into the constant table, so it stays valid for the whole run and nothing is
// copied. The search goes row by row, which is cheap for a table this small.
const ReturnCodeText& textOf(ReturnCode code)
{
    const auto* found = std::find_if(
        returnCodeTexts.begin(), returnCodeTexts.end(), [code](const ReturnCodeText& row) { return row.code == code; });
    // The compile-time check covers the real codes, so only a number cast to ReturnCode without
    // being one gets here. The call throws, which keeps the end of the table from being read as a
    // row.
    if (found == returnCodeTexts.end()) {
        fundamentals::throwUnrecognisedConversion("ReturnCode", fundamentals::toUnderlying(code));
    }
    return *found;
}

} // namespace
} // namespace zel::updater_metadata

// The specialisation is defined outside its own namespace through the qualified name. After that
// name the compiler looks into zel::fundamentals, so the plain ReturnCode in the parameter list is
// found.
template <>
std::string zel::fundamentals::toValueName<zel::fundamentals::ReturnCode>(ReturnCode code)
{
    // Makes a string of its own from the view, as the return type asks for. An unknown number
    // throws from the lookup.
    return std::string(zel::updater_metadata::textOf(code).name);
}

template <>
std::string zel::fundamentals::toDescription<zel::fundamentals::ReturnCode>(ReturnCode code)
{
    const std::string_view description = zel::updater_metadata::textOf(code).description;
    // Only the two codes whose text holds "{}" are formatted. A new description with a placeholder
    // needs its own case here, or the braces would be shown to the reader as they stand.
    switch (code) {
    case ReturnCode::ServiceDisallowRun:
        // The text comes from the table at run time, so fmt cannot check it while compiling and
        // takes it through fmt::runtime. The service name then replaces the "{}" between "because"
        // and "disallowed to run."
        return fmt::format(fmt::runtime(description), service_library::vessaClientServiceName);
    case ReturnCode::OSVersionTooLow:
        // The display name is turned into UTF-8 first, so that it can be put into the narrow text
        // of the table.
        return fmt::format(fmt::runtime(description), fundamentals::toUtf8String(service_library::vessaDisplayName));
    default:
        // Copied without formatting, so braces in these texts would need no escaping.
        return std::string(description);
    }
}
