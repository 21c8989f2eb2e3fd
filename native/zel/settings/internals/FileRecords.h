#pragma once

// What this process knows of each settings file, one record per file: the objects the door made
// that live, those kept for the run and the thread each is handed to, whether a write failed since
// the last that landed (Qt then holds what it was to write), which object's write asked for was
// refused, what the last wait of a step on the file gave up on, and which lines were said.
//
// Qt keeps a file's unwritten changes for the file, not for the object: every object of the file
// sees them, and Qt's constructor, sync and destructor of any of them write them through Qt's own
// wait for the lock, which has no end.

#include <QtCore/QString>

#include <string>

class QSettings;

namespace zel::settings::internals {

// What the last wait of a step on the file gave up on, so that the next one looks once.
enum class GiveUp {
    None,
    // Another writer kept the file's lock.
    Lock,
    // Another writer kept the turn of the file's folder.
    Turn,
};

[[nodiscard]] GiveUp lastGiveUp(const QString& settingsPath) noexcept;
// A wait of a step on the file ended: gave up on what is given, or had what it waited for (None). A
// give-up on the turn behind a step that waits for another writer's lock of a file names that lock.
void noteWaitEnded(const QString& settingsPath, GiveUp gaveUp, const std::string& lockAhead = {}) noexcept;
// The lock named with the last give-up on the file's turn; empty where another process kept the turn.
[[nodiscard]] std::string lockWaitedAhead(const QString& settingsPath) noexcept;

// Whether the line of a give-up on the file is still to be said: true once until a write lands.
[[nodiscard]] bool isFirstGiveUpLine(const QString& settingsPath) noexcept;
// Whether the line of a failed write is still to be said: true once per run.
[[nodiscard]] bool isFirstFailureLine(const QString& settingsPath) noexcept;
// Whether the line of an object left open is still to be said: true once per run.
[[nodiscard]] bool isFirstLeftOpenLine(const QString& settingsPath) noexcept;

// The door made the object, and handed it out; it lives until noteDeleted.
void noteMade(const QSettings& settings) noexcept;
// The door handed a kept object out again; its end gives it back (noteGivenBack).
void noteHandedOut(const QSettings& settings) noexcept;
void noteGivenBack(const QSettings& settings) noexcept;
// The object is deleted now.
void noteDeleted(const QSettings& settings) noexcept;

// A write of the file landed: Qt holds no change for it any more, and no object's refusal stands.
void noteWritten(const QString& settingsPath) noexcept;
// A write of the object's file did not land: Qt holds what it was to write. Where the program
// asked for it, the object's refusal stands until a write of the file lands.
void noteNotWritten(const QSettings& settings, bool asked) noexcept;
// Whether a write of the file failed or gave up since the last one that landed.
[[nodiscard]] bool holdsUnwritten(const QString& settingsPath) noexcept;
// Whether Qt may hold changes for the file: an object of it that the door handed out is in use (a
// value set and not yet asked to be written shows nowhere else), or a write failed since the last
// that landed.
[[nodiscard]] bool mayHoldChanges(const QString& settingsPath) noexcept;
// Whether a write the program asked for the object was refused, and none of its file landed since.
[[nodiscard]] bool isRefused(const QSettings& settings) noexcept;

// Qt posts an object its first change after its last sync as an event (QEvent::UpdateRequest), which
// the door's objects take for this note: a value set on the object, or a key removed.
void noteOwnChange(const QSettings& settings) noexcept;
// Whether Qt's posts of the object's changes reach this note: it is the door's, used on its own
// thread while an application runs.
[[nodiscard]] bool showsOwnChanges(const QSettings& settings) noexcept;
// Whether the object holds a change of its own that no write of it took: where its changes show, one
// Qt posted (taken first) or one set since a refusal; otherwise always. Never throws.
[[nodiscard]] bool holdsOwnChanges(QSettings& settings) noexcept;
// A write the program asked for the object was refused: its changes were asked for. Qt posts no
// later change of it before its next sync, so what it holds now is kept to tell what is set since.
void noteOwnChangesRefused(QSettings& settings) noexcept;
// Whether the object holds other values than when its last asked write was refused, on any thread:
// a value set or a key removed since (by it, or by another object of the file, whose changes Qt holds
// for every object). False where none was refused since its last sync. Never throws.
[[nodiscard]] bool isSetSinceRefusal(QSettings& settings) noexcept;
// The object was synced: Qt posts its next change again, and it holds none of its own.
void noteSynced(const QSettings& settings) noexcept;

// Keeps an object the door made to the end of the run, for the calling thread: the door hands it to
// that thread again, and to no other. Any other object is only held to the end of the run, never
// handed out. Never throws.
void keepForThisThread(QSettings& settings) noexcept;
// Whether the object is kept to the end of the run.
[[nodiscard]] bool isKept(const QSettings& settings) noexcept;
// The object kept for the calling thread on the file (by its absolute path); none where there is none.
[[nodiscard]] QSettings* keptForThisThread(const QString& settingsPath) noexcept;

} // namespace zel::settings::internals
