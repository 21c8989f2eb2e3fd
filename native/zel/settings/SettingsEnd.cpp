#include "zel/settings/SettingsEnd.h"

#include "zel/logging/Logging.h"
#include "zel/settings/SettingsLockWait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QSettings>

namespace zel::settings {

void stopLaterWritesOf(QSettings& settings) noexcept
{
    QCoreApplication::removePostedEvents(&settings, QEvent::UpdateRequest);
}

void SettingsEnd::operator()(QSettings* settings) const noexcept
{
    if (settings == nullptr) {
        return;
    }
    if (waitForSettingsLock(settings->fileName(), wait != nullptr ? *wait : processLockWait())) {
        delete settings;
        return;
    }
    stopLaterWritesOf(*settings);
    logging::logWarning("The settings file '{}' is left open, as it is, for the rest of the run: another writer keeps "
                        "its lock.",
        settings->fileName().toStdString());
}

} // namespace zel::settings
