#include "zel/settings/SettingsEnd.h"

#include "zel/logging/Logging.h"
#include "zel/settings/DeadWriterLocks.h"
#include "zel/settings/SettingsFileFormat.h"
#include "zel/settings/SettingsLockWait.h"

#include <QtCore/QSettings>
#include <QtCore/QVariant>

#include <exception>

namespace zel::settings {
namespace {

// Whether the object holds a value its file does not, as far as a read of the file tells. Qt keeps
// the changes not yet written in what it read of the file, so the object's keys show them. Leaves
// the object at its top group.
bool holdsUnwrittenChanges(QSettings& settings)
{
    const auto stored = storedSettings(settings.fileName());
    if (!stored) {
        return true;
    }
    while (!settings.group().isEmpty()) {
        settings.endGroup();
    }
    QSettings::SettingsMap held;
    for (const QString& key : settings.allKeys()) {
        held.insert(key, settings.value(key));
    }
    return settingsText(held) != settingsText(*stored);
}

void keepForTheRun(QSettings& settings)
{
    stopLaterWritesOf(settings);
    logging::logWarning("The settings file '{}' is left open, as it is, for the rest of the run: another writer keeps "
                        "its lock.",
        settings.fileName().toStdString());
}

} // namespace

void SettingsEnd::operator()(QSettings* settings) const noexcept
{
    if (settings == nullptr) {
        return;
    }
    try {
        const QString file = settings->fileName();
        if (judgeSettingsLock(file).kind == SettingsLockState::Kind::Free) {
            delete settings;
            return;
        }
        const bool gaveUp = lastLockWaitGaveUp(file);
        if (!gaveUp && !holdsUnwrittenChanges(*settings)) {
            delete settings;
            return;
        }
        // The wait for the lock was said when the write gave up; the end does not wait again.
        if (gaveUp || !waitForSettingsLock(file, wait != nullptr ? *wait : processLockWait())) {
            keepForTheRun(*settings);
            return;
        }
        delete settings;
    } catch (const std::exception&) {
        stopLaterWritesOf(*settings);
    }
}

} // namespace zel::settings
