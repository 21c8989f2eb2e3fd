#include "zel/settings/SettingsEnd.h"

#include "zel/logging/Logging.h"
#include "zel/settings/DeadWriterLocks.h"
#include "zel/settings/SettingsFileFormat.h"
#include "zel/settings/SettingsFileSaving.h"
#include "zel/settings/SettingsLockWait.h"
#include "zel/settings/internals/FileRecords.h"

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

void sayLeftOpen(const QSettings& settings)
{
    const QString file = settings.fileName();
    if (!internals::isFirstKeptLine(file)) {
        return;
    }
    const char* reason = judgeSettingsLock(file).kind != SettingsLockState::Kind::Free ? "another writer keeps its lock"
        : internals::lockGivenUp(file) ? "another writer keeps the turn of its folder"
                                       : "what it holds could not be written";
    logging::logWarning(
        "The settings file '{}' is left open, as it is, for the rest of the run: {}.", file.toStdString(), reason);
}

} // namespace

void SettingsEnd::operator()(QSettings* settings) const noexcept
{
    if (settings == nullptr) {
        return;
    }
    try {
        const bool kept = internals::isKept(*settings);
        // A kept object may be in use still, inside its groups: the file's record tells for it.
        const bool unwritten
            = kept ? internals::holdsUnwritten(settings->fileName()) : holdsUnwrittenChanges(*settings);
        // A kept object is never deleted: the door may have handed it out more than once.
        if (kept && !unwritten) {
            return;
        }
        const LockWait& bounded = wait != nullptr ? *wait : processLockWait();
        // Qt's end of an object reads the file again where it changed: in the turn too.
        const internals::WritersTurn turn(settings->fileName(), bounded);
        // The write has the turn again at once, and says its own give-up or failure.
        const bool written = unwritten
            ? saveSettingsFile(*settings, bounded)
            : turn.had() && judgeSettingsLock(settings->fileName()).kind == SettingsLockState::Kind::Free;
        if (written) {
            if (!kept) {
                delete settings;
            }
            return;
        }
        internals::keepForThisThread(*settings);
        if (unwritten) {
            sayLeftOpen(*settings);
        } else {
            logging::logInformation("The settings object of '{}' is kept for the rest of the run: its file holds its "
                                    "values, and another writer keeps its lock.",
                settings->fileName().toStdString());
        }
    } catch (const std::exception&) {
        internals::keepForThisThread(*settings);
    }
}

} // namespace zel::settings
