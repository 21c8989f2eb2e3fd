#include "zel/updater/StartUp.h"

#include "zel/crash_handling/CrashHandler.h"
#include "zel/crypto/ExitCleanUp.h"
#include "zel/crypto/Signature.h"
#include "zel/environment/StartUpFolders.h"
#include "zel/environment/ZelIdentifiers.h"
#include "zel/error_handling/AlternateSignalStack.h"
#include "zel/file_system/FileError.h"
#include "zel/fundamentals/DescriptorLimit.h"
#include "zel/fundamentals/FileSizeLimit.h"
#include "zel/fundamentals/MetaTypes.h"
#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/log_setup/LogSetup.h"
#include "zel/logging/Logging.h"
#include "zel/problem_reports/ReportId.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/threads/QtThreadFailures.h"
#include "zel/threads/ThreadStart.h"
#include "zel/updater/Application.h"
#include "zel/updater/CommandLine.h"
#include "zel/updater/ComponentManagerSetUp.h"
#include "zel/updater/CrashHandlingSetUp.h"
#include "zel/updater/ProblemReportsSetUp.h"
#include "zel/updater_metadata/ReturnCodeDescriptions.h"

#include <QtCore/QCoreApplication>
#include <QtNetwork/QSslConfiguration>

#include <exception>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace zel::updater {
namespace {

// Runs the key's check, then sets up TLS, on a thread of its own; here when no thread can start.
std::jthread startOpenSslSetUp(std::packaged_task<void()> keyCheck)
{
    const auto check = std::make_shared<std::packaged_task<void()>>(std::move(keyCheck));
    const auto setUp = [check] {
        (*check)();
        (void)QSslConfiguration::defaultConfiguration();
    };
    try {
        return std::jthread(error_handling::withAlternateSignalStack(setUp));
    } catch (const std::system_error&) {
        setUp();
        return {};
    }
}

} // namespace

int runApplication(int argc, char** argv, std::jthread& openSslSetUp)
{
    // The application object sets up the main thread's event loop, which ends the process when no
    // descriptor is left for it.
    if (const std::string shortage = threads::eventLoopShortage(); !shortage.empty()) {
        logging::logFatal("Failure during the update execution process. {}", shortage);
        return updater_metadata::toExitStatus(fundamentals::ReturnCode::InvalidData);
    }
    std::optional<Application> application;
    try {
        application.emplace(argc, argv, runnerServices());
    } catch (const file_system::FileError& error) {
        // launcher.ini refused by the settings door: changes of another thread wait for a writer
        // that keeps its lock.
        logging::logFatal("Failure during the update execution process. {}", error.message());
        return updater_metadata::toExitStatus(fundamentals::ReturnCode::InvalidData);
    }
    // Before anything can end the process without unwinding (a crash test ends it with exit); the
    // update's first request would wait for the set-up anyway.
    if (openSslSetUp.joinable()) {
        openSslSetUp.join();
    }
    runCrashTestIfAsked(QCoreApplication::arguments());
    const int code = application->run();
    if (threads::qtThreadFailureCount() != 0) {
        application->endWorker();
        service_library::endWithoutQtTearDown(service_library::updaterProgramName, code);
    }
    return code;
}

int run(int argc, char** argv)
{
    const std::error_code descriptorLimitError = fundamentals::raiseDescriptorLimit();
    fundamentals::failWritesBeyondTheFileSizeLimit();
    // Before anything else touches OpenSSL: Qt's threads may still be ending when main returns.
    const bool openSslKept = crypto::keepOpenSslStateUntilExit();
    fundamentals::registerMetaTypes();
    problem_reports::registerReportIdMetaType();
    environment::registerIdentifierMetaTypes();

    const fundamentals::NamedDeferredAction crashHandlingRemoval(
        "Uninstalling crash handler.", [] { crash_handling::uninstallCrashHandling(); });
    crash_handling::CrashHandler::instance().beginSetUp();
    const std::error_code crashHandlingError = installCrashHandling(argc, argv);

    // Nothing is written before the folders are known to be usable.
    if (const auto unusable = environment::unusableStartUpFolder(); unusable.hasValue()) {
        std::cerr << service_library::cannotStartLine(service_library::updaterProgramName, unusable.value()) << '\n';
        return updater_metadata::toExitStatus(fundamentals::ReturnCode::SetUpVessaDirectoriesFailed);
    }
    const std::string logFile = logFileName(std::vector<std::string>(argv, argv + argc));
    service_library::setUpLogging(service_library::updaterLoggerName, logFile, service_library::makeLogSettings());
    // The key's check and the first TLS set-up take milliseconds, mostly OpenSSL setting itself up:
    // one thread does both, one after the other, while the start-up goes on.
    std::packaged_task<void()> keyCheck([] { (void)crypto::loadRsaKey(); });
    std::future<void> keyChecked = keyCheck.get_future();
    std::jthread openSslSetUp = startOpenSslSetUp(std::move(keyCheck));
    // The updater needs no Qt plugin. Without library paths the network's bearer plugins stay
    // unloaded too: they cost start-up time and a D-Bus connection, and can only call the
    // network inaccessible when it is not.
    QCoreApplication::setLibraryPaths({});
    setUpProblemReportSender();
    crash_handling::CrashHandler::instance().endSetUp();
    crash_handling::logInstallResult(crashHandlingError);
    if (!openSslKept) {
        logging::logWarning("OpenSSL could not be set up to keep its state until the process ends.");
    }
    fundamentals::logRefusedDescriptorLimitRaise(descriptorLimitError);

    // Runs after the application is gone, whichever way this returns: no manifest is checked any more.
    const fundamentals::NamedDeferredAction scrubKeyText(
        "Scrubbing the built-in key text.", [] { crypto::scrubKeyText(); });

    // Without a readable key every manifest would be refused; nothing could be updated.
    try {
        keyChecked.get();
    } catch (const std::exception& error) {
        logging::logFatal("The built-in manifest key cannot be read. {}", error.what());
        return updater_metadata::toExitStatus(fundamentals::ReturnCode::InvalidData);
    }

    return runApplication(argc, argv, openSslSetUp);
}

} // namespace zel::updater
