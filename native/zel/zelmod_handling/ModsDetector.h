#pragma once

#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <string>

namespace zel::zelmod_handling {

// Tells whether the game installation has mods to deploy: a mods folder with entries and the
// modding tool. Main thread.
class ModsDetector : public QObject {
    Q_OBJECT

public:
    ModsDetector(QString gameDirectory, QObject* parent);

    // Looks again and emits modsFound or modsNotFound.
    void detect();
    void detectMods() { detect(); }

    // Empty until the first detection, then its result.
    [[nodiscard]] const fundamentals::Optional<bool>& detectionResult() const noexcept { return m_modsFound; }

signals:
    void modsFound();
    void modsNotFound();

private:
    std::string m_root;
    fundamentals::Optional<bool> m_modsFound;
};

} // namespace zel::zelmod_handling
