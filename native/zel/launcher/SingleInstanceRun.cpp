/*
 * Runs the application's event loop as the one launcher instance. A launcher already running is
 * first asked to quit and waited for; then the guard is acquired, and a remote object is published
 * through which the next launcher can make the same request of this one. The order matters: the
 * guard is taken before the socket is made and given back after it is gone, whether the loop
 * returns or something throws.
 */
#include "zel/launcher/SingleInstanceRun.h"

#include "zel/fundamentals/WholeNumberSetting.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/instance/LauncherInstance.h"
#include "zel/launcher/Application.h"
#include "zel/launcher_application/ShutdownController.h"
#include "zel/launcher_application/SingleInstanceServer.h"
#include "zel/logging/Logging.h"
#include "zel/single_instance/ApplicationInstance.h"
#include "zel/single_instance/LockFile.h"
#include "zel/single_instance/SingleInstanceAddress.h"

#include <QtRemoteObjects/QRemoteObjectHost>

#include <fmt/format.h>

#include <memory>
#include <utility>

namespace zel::launcher {

namespace {

constexpr const char* waitVariable = "ZEL_SINGLE_INSTANCE_WAIT_SECONDS";

// The guard as taken, given back however the run ends: the lock file first, then the mutexes.
struct HeldGuard {
    HeldGuard(single_instance::ApplicationInstance& taken, fundamentals::Optional<single_instance::LockFile> file)
        : guard(taken)
        , lockFile(std::move(file))
    {
    }
    // A copy would release the same guard a second time.
    HeldGuard(const HeldGuard&) = delete;
    HeldGuard& operator=(const HeldGuard&) = delete;
    ~HeldGuard()
    {
        if (lockFile.hasValue()) {
            lockFile.value().release();
        }
        guard.releaseMutexes();
    }

    single_instance::ApplicationInstance& guard;
    fundamentals::Optional<single_instance::LockFile> lockFile;
};

} // namespace

launcher_application::ShutdownWaits shutdownWaits()
{
    launcher_application::ShutdownWaits waits;
    // The upper bound comes from the default answer limit, read before it is overwritten. With the
    // documented range of 1 to 29, a value of 5 sets both limits to 5 seconds, while 30 leaves the
    // defaults.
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
        // When this throws, the guard has not been taken yet; runApplication catches a
        // SingleInstanceError and turns to the emergency launch.
        launcher_application::waitForOtherInstanceShutdown(
            guard, address, fundamentals::processSteadyClock(), shutdownWaits());
        logging::logInformation("The other instance has shutdown, continuing with start-up.");
    }

    const HeldGuard held(guard, guard.acquire());
    single_instance::checkHandOverSocketPlace(address);

    // The host is the server's Qt child, so it goes with it, before the guard.
    auto server = std::make_unique<launcher_application::SingleInstanceServer>();
    auto* host = new QRemoteObjectHost(address, server.get());
    if (!host->enableRemoting(server.get())) {
        // The host cannot serve only when it cannot make its socket.
        throw single_instance::handOverSocketNotCreated(address,
            fmt::format("Failed to enable remoting for the single instance server, error {}.",
                static_cast<int>(host->lastError())));
    }
    logging::logDebug("Single instance remoting is enabled.");
    // Connected before the loop starts, as requests arrive through its events. The controller is
    // the context object, so the connection ends with it.
    QObject::connect(server.get(), &launcher_application::SingleInstanceServer::initiateShutdown,
        &application.shutdownController(), [&application] { shutdownImmediately(application); });

    return application.exec();
}

} // namespace zel::launcher
