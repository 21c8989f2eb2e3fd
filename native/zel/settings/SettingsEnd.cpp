#include "zel/settings/SettingsEnd.h"

#include "zel/logging/Logging.h"
#include "zel/settings/DeadWriterLocks.h"
#include "zel/settings/KeptSettings.h"
#include "zel/settings/SettingsFileFormat.h"
#include "zel/settings/SettingsFileSaving.h"
#include "zel/settings/SettingsLockWait.h"
#include "zel/settings/WritersTurn.h"

#include <QtCore/QSettings>
#include <QtCore/QVariant>

#include <exception>

namespace zel::settings {
namespace {

// Whether the object holds a value its file does not, as far as a read of the file tells (false
// where the file cannot be read). Qt keeps the changes not yet written in what it read of the file,
// so the object's keys show them. Leaves the object at its top group.
bool holdsUnwrittenChanges(QSettings& settings)
{
    const auto stored = storedSettings(settings.fileName());
    if (!stored) {
        return false;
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

void sayKeptWhileAnotherWriterKeepsTheLock(const QSettings& settings)
{
    logging::logWarning("The settings file '{}' is left open, as it is, for the rest of the run: another writer keeps "
                        "its lock.",
        settings.fileName().toStdString());
}

// Qt's end of an object reads the file again where it changed: in the turn, so that no write of
// ours renames another over it meanwhile (Qt would keep the read for the size and time of the
// other). Kept where the turn is not had within the bound.
void deleteInTheTurn(QSettings* settings, const LockWait& wait)
{
    const WritersTurn turn(settings->fileName(), wait, wait.clock->now() + wait.bound);
    if (turn.had()) {
        delete settings;
    } else {
        keepForTheRun(*settings);
    }
}

// An object whose file holds its values: Qt may still count a value set again to what it was, or
// written through another object, as unwritten, and its end would write it through Qt's own wait
// for the lock. It ends in the folder's turn (a write's few milliseconds) while the lock is free;
// otherwise it is kept at once.
void endWithNothingUnwritten(QSettings* settings, const LockWait& wait)
{
    const WritersTurn turn(settings->fileName(), wait, wait.clock->now() + wait.bound);
    if (turn.had() && judgeSettingsLock(settings->fileName()).kind == SettingsLockState::Kind::Free) {
        delete settings;
        return;
    }
    keepForTheRun(*settings);
}

} // namespace

void SettingsEnd::operator()(QSettings* settings) const noexcept
{
    if (settings == nullptr) {
        return;
    }
    try {
        // Its changes go only with a write the program asks for.
        if (isKeptForTheRun(*settings)) {
            if (lastLockWaitGaveUp(settings->fileName()) && isFirstEndOfKept(*settings)
                && judgeSettingsLock(settings->fileName()).kind != SettingsLockState::Kind::Free) {
                sayKeptWhileAnotherWriterKeepsTheLock(*settings);
            }
            return;
        }
        const LockWait& bounded = wait != nullptr ? *wait : processLockWait();
        if (!holdsUnwrittenChanges(*settings)) {
            endWithNothingUnwritten(settings, bounded);
            return;
        }
        // A failed write keeps the object (writeSettingsFile).
        if (saveSettingsFile(*settings, bounded)) {
            deleteInTheTurn(settings, bounded);
        } else if (lastLockWaitGaveUp(settings->fileName()) && isFirstEndOfKept(*settings)) {
            sayKeptWhileAnotherWriterKeepsTheLock(*settings);
        }
    } catch (const std::exception&) {
        keepForTheRun(*settings);
    }
}

} // namespace zel::settings
