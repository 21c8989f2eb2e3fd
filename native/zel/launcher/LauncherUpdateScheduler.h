#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>

namespace zel::launcher {

// Starts the updater in the background on its schedule. The schedule is not part of this program
// yet: no updater is started. Signals may come from the scheduler's own thread.
class LauncherUpdateScheduler : public QObject {
    Q_OBJECT

public:
    LauncherUpdateScheduler(
        std::chrono::system_clock::time_point lastUpdateCheck, QString sessionArgument, QObject* parent = nullptr)
        : QObject(parent)
        , m_lastUpdateCheck(lastUpdateCheck)
        , m_sessionArgument(std::move(sessionArgument))
    {
    }

    [[nodiscard]] std::chrono::system_clock::time_point lastUpdateCheck() const { return m_lastUpdateCheck; }
    // "--updater-session-identifier=<identifier>", the first argument of every updater start.
    [[nodiscard]] const QString& sessionArgument() const { return m_sessionArgument; }

signals:
    void aboutToCheck();
    void updateAvailable();
    void updateChecked();

private:
    std::chrono::system_clock::time_point m_lastUpdateCheck;
    QString m_sessionArgument;
};

} // namespace zel::launcher
