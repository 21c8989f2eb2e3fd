/*
 * Collects the update channel, the CA bundle path and the User-Agent, and installs the
 * process-wide report sender with them. The telemetry address is not fixed at that moment: the
 * sender gets a callback that tries to load the certificates and then reads the current host. The
 * User-Agent provider is added last, since it needs the installed instance.
 */
#include "zel/problem_report_setup/ProblemReportSenderSetUp.h"

#include "zel/configuration/RemoteConfiguration.h"
#include "zel/environment/EnvironmentIniSettings.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/http/Certificates.h"
#include "zel/logging/Logging.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/service_library/SharedConstants.h"

#include <QtCore/QString>

#include <string>

namespace zel::environment {

namespace {

constexpr const char* userAgentHeader = "User-Agent";

} // namespace

fundamentals::Optional<file_system::Path> problemReportCaBundle() noexcept
{
    try {
        // A failure becomes an empty result, with which a sender can still be installed; an
        // exception leaving this noexcept function would end the program.
        return file_system::Path(certificatesPath());
    } catch (const std::exception& exception) {
        logging::logError("The CA bundle for problem reports cannot be found. {}", exception.what());
    }
    return {};
}

void initialiseProblemReportSender(const bool& reportsEnabled, fundamentals::Optional<file_system::Path> caBundle,
    std::string_view userAgentApplication)
{
    std::string updateChannel;
    {
        // The inner block releases the settings mutex before the sender is installed, and only a
        // copy of the channel leaves it.
        EnvironmentIniSettings& settings = environmentIniSettings();
        const std::lock_guard lock(settings.mutex);
        updateChannel = settings.updateChannel;
    }
    problem_reports::ProblemReportSender::install(
        reportsEnabled,
        [caBundle = std::move(caBundle)] {
            // The sender calls this from its Qt slot, where an exception must not go.
            try {
                // The file is looked for when the callback runs, not at installation. With no path
                // or no file the loading is skipped, and the host is returned in each case, even
                // after a loading error.
                if (caBundle.hasValue() && file_system::exists(caBundle.value().text())) {
                    http::loadCertificatesOnce(caBundle.value().text());
                }
            } catch (const std::exception& exception) {
                logging::logError("Could not load the CA bundle for problem reports. {}", exception.what());
            }
            return QString::fromStdString(configuration::remoteConfiguration().telemetryHost(true));
        },
        std::move(updateChannel), std::string(service_library::launcherProgramName));

    problem_reports::ProblemReportSender* sender = problem_reports::ProblemReportSender::instance();
    if (sender == nullptr) {
        return;
    }
    // The header text is computed once, here, and the provider keeps its own copy, because
    // userAgentApplication is a view whose text may be gone when a report is sent.
    sender->registerValueProvider(userAgentHeader,
        [userAgent = userAgent(userAgentApplication)] { return fundamentals::Optional<std::string>(userAgent); });
}

} // namespace zel::environment
