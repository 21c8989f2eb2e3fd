#include "zel/settings/SettingsEnd.h"

#include "zel/logging/Logging.h"
#include "zel/settings/DeadWriterLocks.h"
#include "zel/settings/SettingsFileFormat.h"
#include "zel/settings/SettingsLockWait.h"
#include "zel/settings/internals/AskedWrites.h"
#include "zel/settings/internals/FileRecords.h"
#include "zel/settings/internals/HeldValues.h"
#include "zel/settings/internals/WritersTurn.h"

#include <QtCore/QSettings>

#include <exception>
#include <string>

namespace zel::settings {
namespace {

// Whether the object holds a value its file does not, as far as a read of the file tells (false
// where the file cannot be read).
bool holdsWhatItsFileLacks(QSettings& settings)
{
    const auto stored = storedSettings(settings.fileName());
    return stored && internals::heldText(settings) != settingsText(*stored);
}

// Kept for the run: Qt may hold changes for its file from now on (a value set again to what it was
// among them), which a later object's making would write.
void keep(QSettings& settings) noexcept
{
    internals::noteNotWritten(settings, false);
    internals::keepForThisThread(settings);
}

// Whether what the object set and never asked for is written now, or it has nothing of its own to
// write. A write asked for it that was refused lands only with a later write of the file: its end
// writes only where a value was set on it since, and the refused changes go with it.
bool ownChangesWritten(QSettings& settings, const LockWait& wait)
{
    if (internals::isRefused(settings)) {
        return internals::isSetSinceRefusal(settings)
            && internals::saveSettingsFile(settings, wait, internals::Asked::AtTheEnd);
    }
    return !internals::holdsOwnChanges(settings)
        || internals::saveSettingsFile(settings, wait, internals::Asked::AtTheEnd);
}

// Why an object is left open, as its line says.
std::string leftOpenReason(QSettings& settings, const QString& file)
{
    if (internals::isRefused(settings)) {
        return "a write asked for it did not land, and it lands only with a later write of the file, asked for or "
               "made by the end of an object that set values of its own";
    }
    if (judgeSettingsLock(file).kind != SettingsLockState::Kind::Free) {
        return "another writer keeps its lock";
    }
    if (internals::lastGiveUp(file) != internals::GiveUp::Turn) {
        return "what it holds could not be written";
    }
    const std::string ahead = internals::lockWaitedAhead(file);
    return ahead.empty()
        ? "another writer keeps the turn of its folder"
        : "a step ahead of it in its folder's turn waits for the lock '" + ahead + "' of another writer";
}

// Left open for the rest of the run, with what it holds: Qt's end would write it through its own
// endless wait for the lock. Said once per file and run.
void leaveOpen(QSettings& settings)
{
    keep(settings);
    const QString file = settings.fileName();
    if (!internals::isFirstLeftOpenLine(file)) {
        return;
    }
    logging::logWarning("The settings file '{}' is left open, as it is, for the rest of the run: {}.",
        file.toStdString(), leftOpenReason(settings, file));
}

void deleteSettings(QSettings* settings)
{
    internals::noteDeleted(*settings);
    delete settings;
}

} // namespace

void SettingsEnd::operator()(QSettings* settings) const noexcept
{
    if (settings == nullptr) {
        return;
    }
    try {
        internals::noteGivenBack(*settings);
        const QString file = settings->fileName();
        const LockWait& bounded = wait != nullptr ? *wait : processLockWait();
        // Qt's end of an object reads the file again where it changed: in the turn too.
        const internals::WritersTurn turn(file, bounded);
        // A kept object is never deleted: the door may have handed it out more than once.
        const bool kept = internals::isKept(*settings);
        // Qt holds the changes of every object of the file for each: only changes of its own are
        // written, and a refused write's go with them. The write has the turn again at once, within
        // the step's deadline, and says its own give-up or failure.
        if (holdsWhatItsFileLacks(*settings) && !ownChangesWritten(*settings, bounded)) {
            leaveOpen(*settings);
            return;
        }
        // Qt's end writes the object's pending changes, with what Qt holds for the file (a value set
        // again to what it was counts as a change), through its own endless wait for the lock.
        if (turn.had() && judgeSettingsLock(file).kind == SettingsLockState::Kind::Free) {
            if (!kept) {
                deleteSettings(settings);
            }
            return;
        }
        keep(*settings);
        if (!kept) {
            logging::logInformation("The settings object of '{}' is kept for the rest of the run: its file holds its "
                                    "values, and another writer keeps its lock.",
                file.toStdString());
        }
    } catch (const std::exception&) {
        keep(*settings);
    }
}

} // namespace zel::settings
