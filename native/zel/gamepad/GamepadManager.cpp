/*
 * Runs a Qt and a Sony gamepad backend side by side and passes their input on as one set of
 * signals. Both draw controller ids from one pool of four, which is guarded by a mutex because a
 * backend may ask for an id on its own thread. Nothing happens until initialize, which builds the
 * Qt backend first, since the number of pads it finds decides whether the Sony backend starts
 * late. Connects and disconnects come back to the manager's slots, which publish a fresh list of
 * ids.
 */
#include "zel/gamepad/GamepadManager.h"

#include "zel/error_handling/TracedError.h"
#include "zel/gamepad/internals/QtGamepadBackend.h"
#include "zel/gamepad/internals/SceGamepadBackend.h"
#include "zel/logging/Logging.h"
#include "zel/threads/UiThread.h"

#include <utility>

namespace zel::gamepad {

namespace {

// Given when the Qt backend found pads at start.
constexpr std::chrono::milliseconds sceStartDelay{5500};

GamepadBackendFactories systemFactories()
{
    return GamepadBackendFactories{
        [](ControllerIdAllocator allocator) {
            return std::make_unique<internal::QtGamepadBackend>(std::move(allocator));
        },
        [](ControllerIdAllocator allocator,
            fundamentals::Optional<std::chrono::milliseconds> startDelay) -> std::unique_ptr<IGamepadBackend> {
            return std::make_unique<internal::SceGamepadBackend>(std::move(allocator), std::move(startDelay));
        },
    };
}

} // namespace

GamepadManager::GamepadManager()
    : GamepadManager(systemFactories())
{
}

GamepadManager::GamepadManager(GamepadBackendFactories factories)
    : QObject(nullptr)
    , m_factories(std::move(factories))
{
}

GamepadManager::~GamepadManager()
{
    // In list order: the Qt backend, then the Sony backend, which joins its reading thread.
    for (std::unique_ptr<IGamepadBackend>& backend : m_backends) {
        // Reset one by one because the vector's own destruction order is not fixed. The id pool
        // and its mutex are still alive here, so a backend thread may call the allocator until it
        // is joined.
        backend.reset();
    }
}

void GamepadManager::initialize()
{
    threads::expectUiThread();
    if (m_initialized) {
        logging::logWarning("The gamepad manager is already initialized.");
        return;
    }
    // Set before the backends are built, so a later call does not retry one that failed.
    m_initialized = true;

    // Stays 0 when the Qt backend fails, and the Sony backend then gets no start delay.
    int detectedCount = 0;
    try {
        std::unique_ptr<internal::QtGamepadBackend> qtBackend = m_factories.makeQtBackend(makeAllocator());
        const int detected = qtBackend->detectGamepads();
        // Runs after detectGamepads, so that the pads it found are the ones wired here.
        for (const internal::TrackedGamepad& pad : qtBackend->gamepads()) {
            qtBackend->connectGamepadSignals(pad);
        }
        // Reached only when building, detection and wiring went through; an exception before this
        // destroys the backend with its local pointer.
        m_backends.push_back(std::move(qtBackend));
        detectedCount = detected;
    } catch (const error_handling::TracedError& error) {
        logging::logError("Failed to initialize QtGamepadBackend: {}", error.message());
    }

    fundamentals::Optional<std::chrono::milliseconds> startDelay;
    // One or more Qt pads make the Sony backend wait 5500 ms; with none the delay is left unset.
    if (detectedCount > 0) {
        startDelay = sceStartDelay;
    }
    try {
        // Has a try block of its own, so either backend can work without the other.
        m_backends.push_back(m_factories.makeSceBackend(makeAllocator(), std::move(startDelay)));
    } catch (const error_handling::TracedError& error) {
        logging::logError("Failed to initialize SceGamepadBackend: {}", error.message());
    }

    // A signal emitted before this point is not relayed, so pads found during detection are
    // learned from connectedControllers().
    for (const std::unique_ptr<IGamepadBackend>& backend : m_backends) {
        connectRelays(backend.get());
    }
}

QList<int> GamepadManager::connectedControllers() const
{
    threads::expectUiThread();
    QList<int> ids;
    for (const std::unique_ptr<IGamepadBackend>& backend : m_backends) {
        // Ids from the two backends do not collide, because both allocate from the same pool.
        ids.append(backend->connectedControllers());
    }
    return ids;
}

void GamepadManager::controllerConnected(int /*controllerId*/)
{
    threads::expectUiThread();
    logging::logDebug("IGamepadBackend controller connected.");
    // The whole list is asked for anew, so the id in the signal is not needed.
    emit connectedControllersChanged(connectedControllers());
}

void GamepadManager::controllerDisconnected(int controllerId)
{
    threads::expectUiThread();
    logging::logDebug("IGamepadBackend controller disconnected.");
    {
        const std::lock_guard lock(m_controllerIdsMutex);
        // Backends only hand back ids they were given; anything else frees nothing.
        if (controllerId >= 0 && controllerId < static_cast<int>(m_controllerIdsInUse.size())) {
            // The slot may be handed out again at once: with 0, 1 and 2 in use, losing 0 makes the
            // next new pad 0, not 3.
            m_controllerIdsInUse[controllerId] = false;
        }
    }
    // After the unlock: the backends take their own locks to answer.
    emit connectedControllersChanged(connectedControllers());
}

fundamentals::Optional<int> GamepadManager::allocateControllerId()
{
    // Search and marking share one lock; otherwise two backends could be given the same id.
    const std::lock_guard lock(m_controllerIdsMutex);
    for (int id = 0; id < static_cast<int>(m_controllerIdsInUse.size()); ++id) {
        if (!m_controllerIdsInUse[id]) {
            m_controllerIdsInUse[id] = true;
            return id;
        }
    }
    // All four ids are taken; the caller gets an empty result, not an exception.
    return {};
}

ControllerIdAllocator GamepadManager::makeAllocator()
{
    // Captures the bare manager pointer, so the allocator must not be called once the manager is
    // gone; the destructor ends the backends first.
    return [this] { return allocateControllerId(); };
}

void GamepadManager::connectRelays(IGamepadBackend* backend)
{
    // Automatic connections: input from a backend's own thread arrives queued on this one.
    connect(backend, &IGamepadBackend::axisLSXChanged, this, &GamepadManager::axisLSXChanged);
    connect(backend, &IGamepadBackend::axisLSYChanged, this, &GamepadManager::axisLSYChanged);
    connect(backend, &IGamepadBackend::axisLTChanged, this, &GamepadManager::axisLTChanged);
    connect(backend, &IGamepadBackend::axisRSXChanged, this, &GamepadManager::axisRSXChanged);
    connect(backend, &IGamepadBackend::axisRSYChanged, this, &GamepadManager::axisRSYChanged);
    connect(backend, &IGamepadBackend::axisRTChanged, this, &GamepadManager::axisRTChanged);

    connect(backend, &IGamepadBackend::buttonAChanged, this, &GamepadManager::buttonAChanged);
    connect(backend, &IGamepadBackend::buttonBChanged, this, &GamepadManager::buttonBChanged);
    connect(backend, &IGamepadBackend::buttonXChanged, this, &GamepadManager::buttonXChanged);
    connect(backend, &IGamepadBackend::buttonYChanged, this, &GamepadManager::buttonYChanged);
    connect(backend, &IGamepadBackend::buttonLBChanged, this, &GamepadManager::buttonLBChanged);
    connect(backend, &IGamepadBackend::buttonLSChanged, this, &GamepadManager::buttonLSChanged);
    connect(backend, &IGamepadBackend::buttonRBChanged, this, &GamepadManager::buttonRBChanged);
    connect(backend, &IGamepadBackend::buttonRSChanged, this, &GamepadManager::buttonRSChanged);
    connect(backend, &IGamepadBackend::buttonStartChanged, this, &GamepadManager::buttonStartChanged);
    connect(backend, &IGamepadBackend::dpadUpChanged, this, &GamepadManager::dpadUpChanged);
    connect(backend, &IGamepadBackend::dpadDownChanged, this, &GamepadManager::dpadDownChanged);
    connect(backend, &IGamepadBackend::dpadLeftChanged, this, &GamepadManager::dpadLeftChanged);
    connect(backend, &IGamepadBackend::dpadRightChanged, this, &GamepadManager::dpadRightChanged);

    // These two go to slots instead of signals, as the id pool and the list need handling. Queued
    // delivery also brings them to the main thread, which the slots insist on.
    connect(backend, &IGamepadBackend::controllerConnected, this, &GamepadManager::controllerConnected);
    connect(backend, &IGamepadBackend::controllerDisconnected, this, &GamepadManager::controllerDisconnected);
}

} // namespace zel::gamepad
