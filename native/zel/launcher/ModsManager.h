#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

namespace zel::launcher {

// Deploys the player's mods with the modding tool. Not part of this program yet. Main thread.
class ModsManager : public QObject {
    Q_OBJECT

public:
    ModsManager(QString gameDirectory, QObject* parent)
        : QObject(parent)
        , m_gameDirectory(std::move(gameDirectory))
    {
    }

signals:
    void deployStarted();
    void deployProgress(int completed);
    void deploySucceeded();
    void deployFailed(int exitCode);

private:
    QString m_gameDirectory;
};

} // namespace zel::launcher
