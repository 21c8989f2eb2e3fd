#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"

#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <chrono>

namespace zel::single_instance {
class ApplicationInstance;
}

namespace zel::launcher_application {

// The Qt parent of the node used while asking a running launcher to quit, so that the node goes
// with it.
class SingleInstanceClient : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
};

// How long a running launcher is given to answer and to exit.
struct ShutdownWaits {
    // To publish its answer, counted from the first attempt.
    std::chrono::seconds answer{30};
    // To exit once asked.
    std::chrono::seconds exit{30};
    // One attempt to reach its answer.
    std::chrono::milliseconds sourceWait{300};
    std::chrono::milliseconds exitPoll{100};
};

// Asks the launcher that holds the guard to quit and returns once it is gone. Throws
// OtherInstanceNotResponding when it cannot be reached or does not exit in time, TracedError when the
// node cannot even try. Blocks the calling thread without running its event loop: the node lives
// on a thread of its own, whose loop also sends the request on its way.
void waitForOtherInstanceShutdown(single_instance::ApplicationInstance& instance, const QUrl& address,
    const fundamentals::SteadyClock& clock, const ShutdownWaits& waits = {});

} // namespace zel::launcher_application
