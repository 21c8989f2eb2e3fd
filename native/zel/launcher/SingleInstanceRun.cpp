#include "zel/launcher/SingleInstanceRun.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/WholeNumberSetting.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/instance/LauncherInstance.h"
#include "zel/launcher/Application.h"
#include "zel/launcher_application/ShutdownController.h"
#include "zel/launcher_application/SingleInstanceServer.h"
#include "zel/logging/Logging.h"
#include "zel/single_instance/SingleInstanceAddress.h"

#include <QtRemoteObjects/QRemoteObjectHost>

#include <fmt/format.h>

#include <memory>

namespace zel::launcher {

namespace {

constexpr const char* waitVariable = "ZEL_SINGLE_INSTANCE_WAIT_SECONDS";

} // namespace

launcher_application::ShutdownWaits shutdownWaits()
{
    launcher_application::ShutdownWaits waits;
    if (const auto seconds = fundamentals::wholeNumberSetting(waitVariable, 1, waits.answer.count() - 1)) {
        waits.answer = std::chrono::seconds(*seconds);
        waits.exit = std::chrono::seconds(*seconds);
    }
    return waits;
}

void shutdownImmediately(Application& application)
{
    application.shutdownController().shutDownImmediately();
}

int runSingleInstance(Application& application)
{
    auto& guard = instance::LauncherInstance::instance();
    const QUrl address = single_instance::singleInstanceHostUrl();
    if (guard.isInstanceRunning()) {
        logging::logInformation("Another instance is running.");
        launcher_application::waitForOtherInstanceShutdown(
            guard, address, fundamentals::processSteadyClock(), shutdownWaits());
        logging::logInformation("The other instance has shutdown, continuing with start-up.");
    }

    auto lockFile = guard.acquire();

    // The host is the server's Qt child, so it goes with it.
    auto server = std::make_unique<launcher_application::SingleInstanceServer>();
    auto* host = new QRemoteObjectHost(address, server.get());
    if (!host->enableRemoting(server.get())) {
        throw error_handling::TracedError(
            fmt::format("Failed to enable remoting for the single instance server, error {}.",
                static_cast<int>(host->lastError())));
    }
    logging::logDebug("Single instance remoting is enabled.");
    QObject::connect(server.get(), &launcher_application::SingleInstanceServer::initiateShutdown,
        &application.shutdownController(), [&application] { shutdownImmediately(application); });

    const int result = application.exec();

    server.reset();
    if (lockFile.hasValue()) {
        lockFile.value().release();
    }
    guard.releaseMutexes();
    return result;
}

} // namespace zel::launcher
