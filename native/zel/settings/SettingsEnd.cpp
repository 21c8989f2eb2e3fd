#include "zel/settings/SettingsEnd.h"

#include "zel/logging/Logging.h"
#include "zel/settings/DeadWriterLocks.h"
#include "zel/settings/SettingsFileFormat.h"
#include "zel/settings/SettingsLockWait.h"
#include "zel/settings/internals/AskedWrites.h"
#include "zel/settings/internals/FileRecords.h"
#include "zel/settings/internals/WritersTurn.h"

#include <QtCore/QSettings>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <exception>
#include <string>

namespace zel::settings {
namespace {

// More groups than any caller opens: a level that does not shorten the group is not one of them.
constexpr int deepestGroup = 64;

// The object's keys and values, whatever group it is in: Qt keeps the changes not yet written in
// what it read of the file, so they show. Its groups are left as they were, level by level, since
// the door may have handed a kept object out again to a caller inside them.
QSettings::SettingsMap heldValues(QSettings& settings)
{
    QStringList levels;
    for (int depth = 0; depth < deepestGroup && !settings.group().isEmpty(); ++depth) {
        const QString inner = settings.group();
        settings.endGroup();
        const QString outer = settings.group();
        levels.prepend(outer.isEmpty() ? inner : inner.mid(outer.size() + 1));
    }
    QSettings::SettingsMap held;
    for (const QString& key : settings.allKeys()) {
        held.insert(key, settings.value(key));
    }
    for (const QString& level : levels) {
        settings.beginGroup(level);
    }
    return held;
}

// Whether the object holds a value its file does not, as far as a read of the file tells (false
// where the file cannot be read).
bool holdsWhatItsFileLacks(QSettings& settings)
{
    const auto stored = storedSettings(settings.fileName());
    return stored && settingsText(heldValues(settings)) != settingsText(*stored);
}

// Kept for the run: Qt may hold changes for its file from now on (a value set again to what it was
// among them), which a later object's making would write.
void keep(QSettings& settings) noexcept
{
    internals::noteNotWritten(settings, false);
    internals::keepForThisThread(settings);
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
        if (holdsWhatItsFileLacks(*settings)
            && (internals::isRefused(*settings)
                || (internals::holdsOwnChanges(*settings)
                    && !internals::saveSettingsFile(*settings, bounded, internals::Asked::AtTheEnd)))) {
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
