#pragma once

#include "zel/fundamentals/Optional.h"

#include <QtCore/QObject>

namespace zel::launcher {

// The launcher's online state: Unknown 0, Offline 1, Online 2.
enum class OnlineStatus : int {
    Unknown = 0,
    Offline = 1,
    Online = 2,
};

// Watches the network adapters and the service status and reports the launcher's online state.
// The checks are not part of this program yet: the state stays Unknown. Main thread.
class InternetMonitor : public QObject {
    Q_OBJECT

public:
    explicit InternetMonitor(QObject* parent)
        : QObject(parent)
    {
    }

    [[nodiscard]] OnlineStatus onlineStatus() const noexcept { return m_status; }

    // The due checks and the pump of the checker's executor; part of every tick.
    void processChecks() { }

signals:
    void connectivityStatusChanged(zel::launcher::OnlineStatus status);

private:
    OnlineStatus m_status = OnlineStatus::Unknown;
};

} // namespace zel::launcher
