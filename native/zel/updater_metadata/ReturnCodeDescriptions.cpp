#include "zel/updater_metadata/ReturnCodeDescriptions.h"

#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/service_library/SharedConstants.h"

namespace zel::updater_metadata {
namespace {

using fundamentals::ReturnCode;

[[noreturn]] void throwNoCode(ReturnCode code)
{
    fundamentals::throwUnrecognisedConversion("ReturnCode", fundamentals::toUnderlying(code));
}

} // namespace
} // namespace zel::updater_metadata

template <>
std::string zel::fundamentals::toValueName<zel::fundamentals::ReturnCode>(ReturnCode code)
{
    switch (code) {
    case ReturnCode::UpdateNotNeeded:
        return "UpdateNotNeeded";
    case ReturnCode::TerminatedViaSignal:
        return "TerminatedViaSignal";
    case ReturnCode::UpdatePending:
        return "UpdatePending";
    case ReturnCode::Successful:
        return "Successful";
    case ReturnCode::SentMessage:
        return "SentMessage";
    case ReturnCode::AskedForShutdown:
        return "AskedForShutdown";
    case ReturnCode::UnknownArgument:
        return "UnknownArgument";
    case ReturnCode::BusyMutex:
        return "BusyMutex";
    case ReturnCode::ServiceDisallowRun:
        return "ServiceDisallowRun";
    case ReturnCode::UpdaterPreventShutdown:
        return "UpdaterPreventShutdown";
    case ReturnCode::UnknownProductId:
        return "UnknownProductId";
    case ReturnCode::MessageNotSentNoClient:
        return "MessageNotSentNoClient";
    case ReturnCode::ClientAlreadyRunning:
        return "ClientAlreadyRunning";
    case ReturnCode::UpdaterPreventLaunch:
        return "UpdaterPreventLaunch";
    case ReturnCode::CrInstallationFailed:
        return "CrInstallationFailed";
    case ReturnCode::LaunchedAsApplication:
        return "LaunchedAsApplication";
    case ReturnCode::InvalidData:
        return "InvalidData";
    case ReturnCode::ServiceAlreadyRunning:
        return "ServiceAlreadyRunning";
    case ReturnCode::InvalidParams:
        return "InvalidParams";
    case ReturnCode::UpdaterAlreadyRunning:
        return "UpdaterAlreadyRunning";
    case ReturnCode::FailedDownloadMetadata:
        return "FailedDownloadMetadata";
    case ReturnCode::FailedParsingMetadata:
        return "FailedParsingMetadata";
    case ReturnCode::FailedDownloadingFiles:
        return "FailedDownloadingFiles";
    case ReturnCode::FailedMovingFiles:
        return "FailedMovingFiles";
    case ReturnCode::NonPrivilegedProcess:
        return "NonPrivilegedProcess";
    case ReturnCode::WinXpRequireAdmin:
        return "WinXpRequireAdmin";
    case ReturnCode::CouldntInstallService:
        return "CouldntInstallService";
    case ReturnCode::CouldntStartService:
        return "CouldntStartService";
    case ReturnCode::LaunchingUpdater:
        return "LaunchingUpdater";
    case ReturnCode::OSVersionTooLow:
        return "OSVersionTooLow";
    case ReturnCode::NeedDeelevation:
        return "NeedDeelevation";
    case ReturnCode::GameAlreadyInstalled:
        return "GameAlreadyInstalled";
    case ReturnCode::PrefetchFailed:
        return "PrefetchFailed";
    case ReturnCode::ProcessPrefetched:
        return "ProcessPrefetched";
    case ReturnCode::RequestedCleanup:
        return "RequestedCleanup";
    case ReturnCode::FailedDownloadFirewallSuspected:
        return "FailedDownloadFirewallSuspected";
    case ReturnCode::TestFailed:
        return "TestFailed";
    case ReturnCode::FailedServiceUninstall:
        return "FailedServiceUninstall";
    case ReturnCode::OfflineProductNotFound:
        return "OfflineProductNotFound";
    case ReturnCode::FailedInitializingCore:
        return "FailedInitializingCore";
    case ReturnCode::ComponentForUpdateRunning:
        return "ComponentForUpdateRunning";
    case ReturnCode::DBError:
        return "DBError";
    case ReturnCode::ErrorWaitingForExit:
        return "ErrorWaitingForExit";
    case ReturnCode::UpdateNotSupported:
        return "UpdateNotSupported";
    case ReturnCode::UpdateDeclined:
        return "UpdateDeclined";
    case ReturnCode::VerificationFailed:
        return "VerificationFailed";
    case ReturnCode::RollbackCleanUpFailed:
        return "RollbackCleanUpFailed";
    case ReturnCode::SetUpVessaDirectoriesFailed:
        return "SetUpVessaDirectoriesFailed";
    case ReturnCode::UnsupportedFilesystem:
        return "UnsupportedFilesystem";
    case ReturnCode::NeedElevation:
        return "NeedElevation";
    case ReturnCode::NotificationsRendererAlreadyRunning:
        return "NotificationsRendererAlreadyRunning";
    case ReturnCode::LaunchingMigrationFailed:
        return "LaunchingMigrationFailed";
    case ReturnCode::CompatibilityFlagsRemoved:
        return "CompatibilityFlagsRemoved";
    case ReturnCode::UnknownFailure:
        return "UnknownFailure";
    case ReturnCode::AuthenticationRequired:
        return "AuthenticationRequired";
    }
    zel::updater_metadata::throwNoCode(code);
}

// Two descriptions name the group store's client service and its display name, which the
// programs keep as shared constants.
template <>
std::string zel::fundamentals::toDescription<zel::fundamentals::ReturnCode>(ReturnCode code)
{
    switch (code) {
    case ReturnCode::UpdateNotNeeded:
        return "Update is not needed. Everything is up-to-date.";
    case ReturnCode::TerminatedViaSignal:
        return "Terminated via signal";
    case ReturnCode::UpdatePending:
        return "Update pending";
    case ReturnCode::Successful:
        return "Returned successfully.";
    case ReturnCode::SentMessage:
        return "Message passed in argument has been sent successfully to another client.";
    case ReturnCode::AskedForShutdown:
        return "Client asked another client to shutdown gracefully.";
    case ReturnCode::UnknownArgument:
        return "Command passed in argument is not supported.";
    case ReturnCode::BusyMutex:
        return "Client could not start because previous instance has not been closed yet.";
    case ReturnCode::ServiceDisallowRun:
        return "Client could not start because " + service_library::vessaClientServiceName + " disallowed to run.";
    case ReturnCode::UpdaterPreventShutdown:
        return "Could not send shutdown message to another client, because ClientUpdater is running.";
    case ReturnCode::UnknownProductId:
        return "ProductId passed in argument is not recognized.";
    case ReturnCode::MessageNotSentNoClient:
        return "Client did not send message, because there is no client to receive message.";
    case ReturnCode::ClientAlreadyRunning:
        return "Client could not start because another instance is running.";
    case ReturnCode::UpdaterPreventLaunch:
        return "Client could not start because updater is running.";
    case ReturnCode::CrInstallationFailed:
        return "Crash reporter has not been initialized properly.";
    case ReturnCode::LaunchedAsApplication:
        return "Service has been launched as application, not a service.";
    case ReturnCode::InvalidData:
        return "Provided data was invalid.";
    case ReturnCode::ServiceAlreadyRunning:
        return "Another instance of Service is already running.";
    case ReturnCode::InvalidParams:
        return "Parameters passed to Updater are invalid.";
    case ReturnCode::UpdaterAlreadyRunning:
        return "Another instance of Updater is already running.";
    case ReturnCode::FailedDownloadMetadata:
        return "Updater could not download update metadata.";
    case ReturnCode::FailedParsingMetadata:
        return "Updater could not parse update metadata.";
    case ReturnCode::FailedDownloadingFiles:
        return "Updater failed downloading files";
    case ReturnCode::FailedMovingFiles:
        return "Updater failed moving files";
    case ReturnCode::NonPrivilegedProcess:
        return "Updater has been launched by non-privileged user.";
    case ReturnCode::WinXpRequireAdmin:
        return "Service require privileged account.";
    case ReturnCode::CouldntInstallService:
        return "Could not install service.";
    case ReturnCode::CouldntStartService:
        return "Could not start service.";
    case ReturnCode::LaunchingUpdater:
        return "Launching Updater; exiting.";
    case ReturnCode::OSVersionTooLow:
        return fundamentals::toUtf8String(service_library::vessaDisplayName) + " does not support this OS version.";
    case ReturnCode::NeedDeelevation:
        return "Privilege de-elevation is needed.";
    case ReturnCode::GameAlreadyInstalled:
        return "ProductId passed in argument is already installed.";
    case ReturnCode::PrefetchFailed:
        return "Process pre-fetch failed.";
    case ReturnCode::ProcessPrefetched:
        return "Process pre-fetched, will be executed again.";
    case ReturnCode::RequestedCleanup:
        return "Requested clean-up, exiting.";
    case ReturnCode::FailedDownloadFirewallSuspected:
        return "The updater could not download the update metadata. Please make sure VessaUpdater.exe is allowed in "
               "your firewall settings.";
    case ReturnCode::TestFailed:
        return "Test failed";
    case ReturnCode::FailedServiceUninstall:
        return "The client was unable to delete a previously registered service installation.";
    case ReturnCode::OfflineProductNotFound:
        return "No products found at specified location";
    case ReturnCode::FailedInitializingCore:
        return "Failed to initialize Vessa";
    case ReturnCode::ComponentForUpdateRunning:
        return "One of the Vessa components is running. Update cannot be continued.";
    case ReturnCode::DBError:
        return "Database access problem.";
    case ReturnCode::ErrorWaitingForExit:
        return "Error while waiting for process to exit.";
    case ReturnCode::UpdateNotSupported:
        return "Update is not supported from that version.";
    case ReturnCode::UpdateDeclined:
        return "Update was declined by the user.";
    case ReturnCode::VerificationFailed:
        return "Hash verification failed.";
    case ReturnCode::RollbackCleanUpFailed:
        return "Update rollback failed.";
    case ReturnCode::SetUpVessaDirectoriesFailed:
        return "Set-up of Vessa directories and files failed.";
    case ReturnCode::UnsupportedFilesystem:
        return "The filesystem is unsupported.";
    case ReturnCode::NeedElevation:
        return "Privilege elevation is required.";
    case ReturnCode::NotificationsRendererAlreadyRunning:
        return "Notifications renderer is already running.";
    case ReturnCode::LaunchingMigrationFailed:
        return "Launching migration Client failed.";
    case ReturnCode::CompatibilityFlagsRemoved:
        return "Compatibility flags were removed for the current process. Restart required.";
    case ReturnCode::UnknownFailure:
        return "Unknown failure.";
    case ReturnCode::AuthenticationRequired:
        return "Authentication is required.";
    }
    zel::updater_metadata::throwNoCode(code);
}
