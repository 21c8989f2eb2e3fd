#pragma once

#include <QtCore/QObject>

#include <chrono>

namespace zel::launcher {

// Ends the launcher after a game launch once the quit delay has passed, or at once when a second
// launcher asks. The quit handling is not part of this program yet. Main thread.
class ShutdownController : public QObject {
    Q_OBJECT

public:
    ShutdownController(std::chrono::seconds quitDelay, QObject* parent)
        : QObject(parent)
        , m_quitDelay(quitDelay)
    {
    }

    [[nodiscard]] std::chrono::seconds quitDelay() const noexcept { return m_quitDelay; }

signals:
    void shutdownInitiated();

private:
    std::chrono::seconds m_quitDelay;
};

} // namespace zel::launcher
