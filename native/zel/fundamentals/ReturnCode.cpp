#include "zel/fundamentals/ReturnCode.h"

#include <fmt/format.h>

#include <stdexcept>

namespace zel::fundamentals {

bool isReturnCode(std::int8_t number) noexcept
{
    switch (static_cast<ReturnCode>(number)) {
    case ReturnCode::UpdateNotNeeded:
    case ReturnCode::TerminatedViaSignal:
    case ReturnCode::UpdatePending:
    case ReturnCode::Successful:
    case ReturnCode::SentMessage:
    case ReturnCode::AskedForShutdown:
    case ReturnCode::UnknownArgument:
    case ReturnCode::BusyMutex:
    case ReturnCode::ServiceDisallowRun:
    case ReturnCode::UpdaterPreventShutdown:
    case ReturnCode::UnknownProductId:
    case ReturnCode::MessageNotSentNoClient:
    case ReturnCode::ClientAlreadyRunning:
    case ReturnCode::UpdaterPreventLaunch:
    case ReturnCode::CrInstallationFailed:
    case ReturnCode::LaunchedAsApplication:
    case ReturnCode::InvalidData:
    case ReturnCode::ServiceAlreadyRunning:
    case ReturnCode::InvalidParams:
    case ReturnCode::UpdaterAlreadyRunning:
    case ReturnCode::FailedDownloadMetadata:
    case ReturnCode::FailedParsingMetadata:
    case ReturnCode::FailedDownloadingFiles:
    case ReturnCode::FailedMovingFiles:
    case ReturnCode::NonPrivilegedProcess:
    case ReturnCode::WinXpRequireAdmin:
    case ReturnCode::CouldntInstallService:
    case ReturnCode::CouldntStartService:
    case ReturnCode::LaunchingUpdater:
    case ReturnCode::OSVersionTooLow:
    case ReturnCode::NeedDeelevation:
    case ReturnCode::GameAlreadyInstalled:
    case ReturnCode::PrefetchFailed:
    case ReturnCode::ProcessPrefetched:
    case ReturnCode::RequestedCleanup:
    case ReturnCode::FailedDownloadFirewallSuspected:
    case ReturnCode::TestFailed:
    case ReturnCode::FailedServiceUninstall:
    case ReturnCode::OfflineProductNotFound:
    case ReturnCode::FailedInitializingCore:
    case ReturnCode::ComponentForUpdateRunning:
    case ReturnCode::DBError:
    case ReturnCode::ErrorWaitingForExit:
    case ReturnCode::UpdateNotSupported:
    case ReturnCode::UpdateDeclined:
    case ReturnCode::VerificationFailed:
    case ReturnCode::RollbackCleanUpFailed:
    case ReturnCode::SetUpVessaDirectoriesFailed:
    case ReturnCode::UnsupportedFilesystem:
    case ReturnCode::NeedElevation:
    case ReturnCode::NotificationsRendererAlreadyRunning:
    case ReturnCode::LaunchingMigrationFailed:
    case ReturnCode::CompatibilityFlagsRemoved:
    case ReturnCode::UnknownFailure:
    case ReturnCode::AuthenticationRequired:
        return true;
    }
    return false;
}

ReturnCode toReturnCode(int value)
{
    const auto lowByte = static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<unsigned int>(value) & 0xFFU));
    if (!isReturnCode(lowByte)) {
        throw std::logic_error(fmt::format("Unrecognized ReturnCode value: {}", static_cast<int>(lowByte)));
    }
    return static_cast<ReturnCode>(lowByte);
}

std::string formatReturnCodeNumber(ReturnCode code)
{
    return fmt::format("{}", static_cast<int>(code));
}

} // namespace zel::fundamentals
