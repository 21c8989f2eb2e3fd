/*
 * Starts the game's fallback executable when the launcher crashes, then sends the crash report.
 * The callback from makeEmergencyLaunchFunction hands the crash to emergencyLaunch, which needs
 * the game directory from the command line and the configuration read from it. The process-wide
 * claim keeps this path from starting a game that was already started in the run.
 */
#include "zel/launcher/EmergencyLaunch.h"

#include "zel/crash_handling/CrashReport.h"
#include "zel/game_handling/GameProcess.h"
#include "zel/launcher_application/GameStartClaim.h"
#include "zel/launcher_application/LauncherOptions.h"
#include "zel/logging/Logging.h"
#include "zel/problem_report_setup/ProblemReportSenderSetUp.h"

#include <QtCore/QCoreApplication>

#include <exception>
#include <memory>
#include <stdexcept>

namespace zel::launcher {

// Any exception ends as a warning and an empty result, so a broken configuration cannot stop
// emergencyLaunch before it sends the report.
fundamentals::Optional<configuration::LauncherConfiguration> tryReadLauncherConfiguration(
    const std::string& gameDirectory)
{
    try {
        return configuration::readLauncherConfiguration(file_system::Path(gameDirectory));
    } catch (const std::exception& error) {
        logging::logWarning("Failed to construct requested object. {}", error.what());
    } catch (...) {
        logging::logWarning("Failed to construct requested object. An unknown error prevented construction.");
    }
    return {};
}

void emergencyLaunch(int& argc, char** argv, crash_handling::CrashHandler::CrashType type, std::string failureReason,
    fundamentals::Optional<std::string> stackTrace)
{
    // QCoreApplication::arguments needs an application object. A crash before main has built one
    // gets its own here, which lives until this function returns.
    std::unique_ptr<QCoreApplication> ownApplication;
    if (QCoreApplication::instance() == nullptr) {
        ownApplication = std::make_unique<QCoreApplication>(argc, argv);
    }

    fundamentals::Optional<launcher_application::LauncherOptions> options;
    try {
        options = launcher_application::parseLauncherOptions(QCoreApplication::arguments());
    } catch (const std::exception& error) {
        // Only a game directory that is no path gets here; the game cannot be found then.
        logging::logWarning("{}", error.what());
    }
    const bool hasGameDirectory = options.hasValue() && options.value().gameDirectory.hasValue();
    const auto configuration
        = tryReadLauncherConfiguration(hasGameDirectory ? options.value().gameDirectory.value().text() : std::string());

    // The order of the conditions matters: the claim is tried only once both directory and
    // configuration are there, so a launch that cannot happen does not take it. A refused claim
    // leads to the message below, a granted one to the next branch.
    if (hasGameDirectory && configuration.hasValue()
        && !launcher_application::processGameStartClaim().claim(launcher_application::GameStarter::Emergency)) {
        logging::logInformation("The game was started in this run already; the emergency launch does not start it "
                                "again.");
    } else if (hasGameDirectory && configuration.hasValue()) {
        const auto& executables = configuration.value().executables;
        const auto fallback = executables.find(configuration.value().fallback);
        try {
            if (fallback == executables.end()) {
                // Throwing sends a missing fallback entry into the same handler as a failed
                // launch, so either one is logged and the report still follows.
                throw std::out_of_range("The game configuration has no executable '"
                    + configuration.value().fallback.text().toStdString() + "'.");
            }
            (void)game_handling::launchGame(
                options.value().gameDirectory.value().text(), fallback->second, options.value().unknownArguments);
        } catch (const std::exception& error) {
            logging::logError("The fallback edition has no executable to start. {}", error.what());
        }
    } else {
        if (!configuration.hasValue()) {
            logging::logCritical("Cannot use the game's fallback description without its configuration information.");
        }
        if (!hasGameDirectory) {
            logging::logCritical(
                "The path to the game's directory is unknown. Cannot fall back to launching the game.");
        }
    }

    // The report goes out last and whichever branch ran, so the game's start does not wait for it.
    // Without a configuration the game is given as "Unknown".
    const std::string gameId
        = configuration.hasValue() ? configuration.value().initialGameId.text().toStdString() : std::string("Unknown");
    crash_handling::sendCrashReport(
        type, std::move(failureReason), std::move(stackTrace), gameId, environment::problemReportCaBundle());
}

crash_handling::CrashHandler::Callback makeEmergencyLaunchFunction(int& argc, char** argv)
{
    // argc is captured by reference and argv as a bare pointer, so both must outlive the callback.
    return [&argc, argv](crash_handling::CrashHandler::CrashType type, const std::string& failureReason,
               const fundamentals::Optional<std::string>& stackTrace) {
        emergencyLaunch(argc, argv, type, failureReason, stackTrace);
    };
}

} // namespace zel::launcher
