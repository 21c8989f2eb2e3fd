#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

namespace zel::launcher {

// Looks for mods in the game folder. Not part of this program yet: nothing is found. Main thread.
class ModsDetector : public QObject {
    Q_OBJECT

public:
    ModsDetector(QString gameDirectory, QObject* parent)
        : QObject(parent)
        , m_gameDirectory(std::move(gameDirectory))
    {
    }

    void detectMods() { emit modsNotFound(); }

signals:
    void modsFound();
    void modsNotFound();

private:
    QString m_gameDirectory;
};

} // namespace zel::launcher
