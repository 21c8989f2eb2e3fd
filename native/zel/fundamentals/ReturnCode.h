#pragma once

#include "zel/fundamentals/StrongEnumeration.h"

#include <cstdint>
#include <string>

namespace zel::fundamentals {

// The exit code of both programs and the result of an updater run. Failures are negative and
// leave a process as their unsigned 8-bit pattern (-1 is 255). The numbers -15, -26, -28, -29
// and -38 are not codes. Names and descriptions belong to the updater, the only program that
// prints them; the launcher only validates and compares codes.
enum class [[nodiscard]] ReturnCode : std::int8_t{
    UpdateNotNeeded = 3,
    TerminatedViaSignal = 2,
    UpdatePending = 1,
    Successful = 0,
    SentMessage = -1,
    AskedForShutdown = -2,
    UnknownArgument = -3,
    BusyMutex = -4,
    ServiceDisallowRun = -5,
    UpdaterPreventShutdown = -6,
    UnknownProductId = -7,
    MessageNotSentNoClient = -8,
    ClientAlreadyRunning = -9,
    UpdaterPreventLaunch = -10,
    CrInstallationFailed = -11,
    LaunchedAsApplication = -12,
    InvalidData = -13,
    ServiceAlreadyRunning = -14,
    InvalidParams = -16,
    UpdaterAlreadyRunning = -17,
    FailedDownloadMetadata = -18,
    FailedParsingMetadata = -19,
    FailedDownloadingFiles = -20,
    FailedMovingFiles = -21,
    NonPrivilegedProcess = -22,
    WinXpRequireAdmin = -23,
    CouldntInstallService = -24,
    CouldntStartService = -25,
    LaunchingUpdater = -27,
    OSVersionTooLow = -30,
    NeedDeelevation = -31,
    GameAlreadyInstalled = -32,
    PrefetchFailed = -33,
    ProcessPrefetched = -34,
    RequestedCleanup = -35,
    FailedDownloadFirewallSuspected = -36,
    TestFailed = -37,
    FailedServiceUninstall = -39,
    OfflineProductNotFound = -40,
    FailedInitializingCore = -41,
    ComponentForUpdateRunning = -42,
    DBError = -43,
    ErrorWaitingForExit = -44,
    UpdateNotSupported = -45,
    UpdateDeclined = -46,
    VerificationFailed = -47,
    RollbackCleanUpFailed = -48,
    SetUpVessaDirectoriesFailed = -49,
    UnsupportedFilesystem = -50,
    NeedElevation = -51,
    NotificationsRendererAlreadyRunning = -52,
    LaunchingMigrationFailed = -53,
    CompatibilityFlagsRemoved = -54,
    UnknownFailure = -55,
    AuthenticationRequired = -56,
};

// Whether the number is one of the codes above. The switch names every code without a default,
// so that the compiler reports a code added above and left out here; the updater's table of
// names and descriptions is checked against it when it is compiled.
[[nodiscard]] constexpr bool isReturnCode(std::int8_t number) noexcept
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

// Reads the low 8 bits of an exit status as a signed code (255 is -1, 256 is 0). Throws
// std::logic_error for a number that is no code.
[[nodiscard]] ReturnCode toReturnCode(int value);

// The code as a signed decimal number, "-15" and not "241".
[[nodiscard]] std::string formatReturnCodeNumber(ReturnCode code);

} // namespace zel::fundamentals
