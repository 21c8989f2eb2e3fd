#include "zel/launcher/PendingServices.h"

#include "zel/configuration/RemoteConfiguration.h"
#include "zel/crash_handling/CrashReport.h"
#include "zel/logging/Logging.h"
#include "zel/problem_report_setup/ProblemReportSenderSetUp.h"

namespace zel::launcher {

namespace {

void installSender(bool reportsEnabled, const fundamentals::Optional<file_system::Path>& bundle)
{
    environment::initialiseProblemReportSender(reportsEnabled, bundle);
}

} // namespace

void setUpProblemReportSender()
{
    // A crash before the sender exists still gets one.
    crash_handling::setSenderInstaller(&installSender);
    try {
        installSender(true, environment::problemReportCaBundle());
    } catch (const std::exception& exception) {
        // The launcher runs its games without the reports.
        logging::logError("Could not set up the problem report sender. {}", exception.what());
    }
}

void setDefaultRemoteConfiguration()
{
    configuration::setRemoteConfiguration(
        configuration::parseRemoteConfiguration({}, configuration::TelemetryBackend::Zelsights));
}

} // namespace zel::launcher
