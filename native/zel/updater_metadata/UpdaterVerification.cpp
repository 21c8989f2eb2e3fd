#include "zel/updater_metadata/UpdaterVerification.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/logging/Logging.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/process_launching/Argument.h"
#include "zel/process_launching/ProcessError.h"
#include "zel/process_launching/ProcessLauncher.h"
#include "zel/updater_metadata/LaunchingUpdaterFailedReport.h"
#include "zel/updater_metadata/UpdateFailureReason.h"

#include <fmt/format.h>

#include <exception>

namespace zel::updater_metadata {

namespace {

void reportFailedVerification(const std::string& message, UpdateFailureReason reason) noexcept
{
    try {
        problem_reports::ProblemReportSender* sender = problem_reports::ProblemReportSender::instance();
        if (sender != nullptr) {
            (void)sender->scheduleReport(internals::LaunchingUpdaterFailedReport(message, failureReasonName(reason)));
        }
    } catch (const std::exception& error) {
        logging::logError("Failed to send a problem report. {}", error.what());
    }
}

} // namespace

bool verifyUpdater(const std::string& folder, const std::string& fileName)
{
    process_launching::ProcessLauncher launcher;
    return verifyUpdater(folder, fileName, launcher);
}

bool verifyUpdater(const std::string& folder, const std::string& fileName, process_launching::ProcessLauncher& launcher)
{
    try {
        commandline::CmdlineOptions options;
        options.setVerify();
        process_launching::StartInfo startInfo;
        startInfo.command = file_system::joinPath(folder, fileName);
        startInfo.initialDirectory = folder;
        startInfo.arguments = process_launching::argumentsFromOptions(options);
        startInfo.elevationMode = process_launching::ElevationMode::DontChange;
        startInfo.wait = true;
        startInfo.successRange = process_launching::SuccessRange::Zero;
        return launcher.launch(startInfo).exitCode == 0;
    } catch (const process_launching::ProcessError& error) {
        logging::logError("Could not run updater immediately! {}", error.what());
        reportFailedVerification(fmt::format("Updater failed verification! {}", error.what()), failureReasonOf(error));
        return false;
    } catch (const std::exception& error) {
        logging::logError("Updater failed verification! {}", error.what());
        reportFailedVerification(error.what(), UpdateFailureReason::unknown);
        return false;
    }
}

} // namespace zel::updater_metadata
