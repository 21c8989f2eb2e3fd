#pragma once

#include <QObject>

#include <chrono>

namespace zel::scheduling {

// Announces that the computer goes to sleep and wakes up. Listeners connect to the signals;
// nothing here emits them on its own.
class SleepController : public QObject {
    Q_OBJECT

public:
    SleepController();

signals:
    void sleep();
    // sleepTime: how long the computer slept.
    void wake(std::chrono::seconds sleepTime);
};

// The process-wide instance, built on first use and kept until exit.
[[nodiscard]] SleepController& processSleepController();

} // namespace zel::scheduling
