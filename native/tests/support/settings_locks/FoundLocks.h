#pragma once

// What a write of a settings file can find in the place of its lock, as a table of cases that the
// tests of each settings file of the programs run their own writer against.

#include "tests/support/common/SettingsLocks.h"

#include <QtCore/QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zel::test_support {

// What a write of a settings file can find in the place of its lock ("<file>.lock").
enum class FoundLock {
    // Left by a writer that is gone.
    DeadWriters,
    // Filled with the lines of this very process, held by nobody, and older than the process: an
    // earlier process had the same id, as each first process of a process-id namespace has.
    EarlierProcessOfThisId,
    // Filled with the lines of a process that runs this program, written in another boot.
    AnotherBoot,
    // Taken by a writer that ended without giving it back, and that its parent has not yet reaped.
    UnreapedWriter,
    // A FIFO.
    FifoAsLock,
    // A dead writer's lock, with a FIFO as its removal lock.
    FifoAsRemovalLock,
    // Held by a writer that runs.
    LiveWriters,
    // Filled with the lines of a writer of another machine.
    AnotherMachines,
    // Filled with the lines of this program as process 1, made after the system's first process
    // started (as an updater that ran as process 1 of a namespace of its own leaves it), judged
    // where that process's program link is hidden by its command line.
    SystemsFirstProcess,
    // Filled with the lines of a process of this program that started after the lock was made.
    WriterStartedAfterItsLock,
    // Made and not locked by a live writer of another user, of which /proc shows nothing (hidepid).
    HiddenWriterOfAnotherUser,
    // Made and not locked by a live writer of the same user, where /proc is empty (a sandbox).
    WriterBesideAnEmptyProc,
};

struct FoundLockCase {
    const char* name;
    FoundLock lock;
    // Whether the next write removes it and goes on.
    bool goes;
    // The write runs where /proc shows processes this way (a mount namespace of its own), which
    // only root may make: elsewhere the case is skipped.
    enum class ProcView { AsItIs, HidingOtherUsers, Empty } procView = ProcView::AsItIs;
};

[[nodiscard]] const std::vector<FoundLockCase>& foundLockCases();

// Places the case beside the settings file, made by the test's own user: as root, another user's.
// A writer that keeps it lives in holder. Answers the lock file that a write given up on it names.
// Fails the calling test when it could not.
std::string placeFoundLock(const std::string& settingsFile, FoundLock lock, std::optional<LockHolder>& holder);

// A lock filled with Qt's lines naming the process and program, on this machine and in this boot,
// that nobody holds and that was made an hour ago: as an earlier process of that id left it when it
// was killed while it wrote.
void leaveEarlierProcessLock(const std::string& path, pid_t process, const std::string& program);

// A writer of one settings file of the programs, as its test sets it up.
struct SettingsFileWriter {
    // The file, as the new run below names it (its folder roots are its own).
    std::function<std::string()> file;
    // Writes the value to the file through the settings object under test.
    std::function<void(const QString&)> write;
    // The value the file holds.
    std::function<QString()> stored;
};

// For each found lock, in a new run of the test program where the settings' wait bound is 0 and
// as the user of the settings file's folder (FileSystemTestFixture.h): after a write of "first",
// the lock is placed and the case's name is written. A dead writer's lock goes and the file holds
// the name; any other lock stays, the file keeps "first", and the write is given up at once with a
// line naming the lock and why, never "could not be saved".
void expectWritesBesideFoundLocks(const SettingsFileWriter& writer);

// The value of the key in the first line of the file that names it (alone, or as the last name of
// a key in groups), read as text: a
// settings object on the file would wait for its lock where Qt holds changes of it unwritten.
[[nodiscard]] QString valueInFile(const std::string& file, const std::string& key);

} // namespace zel::test_support
