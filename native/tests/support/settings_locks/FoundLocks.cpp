/*
 * Puts each kind of leftover, held or odd lock in the place of a settings file's lock and checks
 * what the next write does with it. expectWritesBesideFoundLocks starts a fresh process and walks
 * the table of cases; for each, expectWriteBeside stores "first", has placeFoundLock set the
 * scene, writes the case's name, and compares the stored value, the lock and the log with what the
 * case expects. Locks are placed as the test's own user, while the writes go through
 * checkUnprivileged. A LockHolder that a case fills has to outlive the second write.
 */
#include "tests/support/settings_locks/FoundLocks.h"

#include "zel/logging/LoggerConfiguration.h"
#include "zel/settings/SettingsLockWait.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/FileSystemTestFixture.h"
#include "tests/support/common/FreshProcess.h"

#include <QtCore/QSysInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

// The lines Qt's QLockFile fills a lock with: process id, program, host, machine id, boot id.
struct LockLines {
    std::string process = std::to_string(::getpid());
    std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    std::string host = QSysInfo::machineHostName().toStdString();
    std::string machine = QSysInfo::machineUniqueId().toStdString();
    std::string boot = QSysInfo::bootUniqueId().toStdString();

    void writeTo(const std::string& path) const
    {
        // The stream is a temporary, so the text is flushed and the file closed at the end of this
        // statement, before its mode or its times are changed.
        std::ofstream(path) << process << '\n' << program << '\n' << host << '\n' << machine << '\n' << boot << '\n';
        // Set outright, as the umask could otherwise keep the unprivileged writer from reading the
        // lock.
        EXPECT_EQ(::chmod(path.c_str(), 0644), 0) << path;
    }
};

// As the earlier process left it: made before this one started.
void madeAnHourAgo(const std::string& path)
{
    timespec times[2]{};
    EXPECT_EQ(::clock_gettime(CLOCK_REALTIME, &times[0]), 0);
    // Both the access and the modification time go back 3600 seconds, which puts the lock before
    // the start of any process the test has just made.
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void makeFifo(const std::string& path)
{
    EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

// Counts the log lines that hold the path between single quotes. The closing quote matters: a line
// about 's.lock.rmlock' does not count for 's.lock'.
std::size_t linesNaming(const LogCapture& log, const std::string& path)
{
    const auto lines = log.lines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(),
        [&path](const std::string& line) { return line.find('\'' + path + '\'') != std::string::npos; }));
}

void removeLocks(const std::string& lock)
{
    // A case leaves only some of these files, and a failed removal must not throw out of the test.
    std::error_code ignored;
    std::filesystem::remove(lock + ".writer", ignored);
    std::filesystem::remove(lock + ".rmlock", ignored);
    std::filesystem::remove(lock, ignored);
}

using ProcView = FoundLockCase::ProcView;

// Runs the check as checkUnprivileged does, where /proc shows processes as the view says: on a
// thread of its own in a mount namespace of its own, which nothing else sees and which goes with it.
bool checkUnprivilegedIn(ProcView view, const std::function<bool()>& check)
{
    if (view == ProcView::AsItIs) {
        return checkUnprivileged(check);
    }
    bool passed = false;
    // unshare moves only the calling thread into the new mount namespace, so the test's main
    // thread keeps its /proc. The join keeps the captured references valid.
    std::thread([&] {
        // The order counts: the mounts are made private first, as a new /proc would otherwise
        // spread back to the namespace this one was copied from. A step that fails stops the
        // chain, so errno below is that step's.
        const bool mounted = ::unshare(CLONE_NEWNS) == 0
            && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && (view == ProcView::Empty ? ::mount("none", "/proc", "tmpfs", 0, "size=16k")
                                        : ::mount("proc", "/proc", "proc", 0, "hidepid=2"))
                == 0;
        if (!mounted) {
            ADD_FAILURE() << "/proc could not be mounted anew: " << std::strerror(errno);
            return;
        }
        // Only after the mounts, which need the rights that the check runs without.
        passed = checkUnprivileged(check);
    }).join();
    return passed;
}

void expectWriteBeside(const FoundLockCase& found, const SettingsFileWriter& writer)
{
    SCOPED_TRACE(found.name);
    const std::string settingsFile = writer.file();
    const std::string lock = settingsFile + ".lock";
    // The cases share one settings file, so whatever an aborted case left must not reach this one.
    removeLocks(lock);
    EXPECT_TRUE(checkUnprivileged([&] {
        writer.write(QStringLiteral("first"));
        return true;
    }));
    // Without this start value, finding "first" after the second write would prove nothing, so the
    // case ends here.
    ASSERT_EQ(writer.stored(), QStringLiteral("first"));
    const LogCapture log(logging::defaultLoggerName());
    std::optional<LockHolder> holder;
    // This is the lock itself except for FifoAsRemovalLock, where it is the removal lock beside
    // it.
    const std::string named = placeFoundLock(settingsFile, found.lock, holder);

    EXPECT_TRUE(checkUnprivilegedIn(found.procView, [&] {
        writer.write(QString::fromUtf8(found.name));
        return true;
    }));

    // The case's name is the value written, so a stored name shows that this very write landed and
    // not one of an earlier case.
    EXPECT_EQ(writer.stored(), found.goes ? QString::fromUtf8(found.name) : QStringLiteral("first"));
    // symlink_status looks at the entry itself, so a FIFO or a dangling link counts as still
    // there.
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(lock)), !found.goes);
    EXPECT_FALSE(log.contains("could not be saved"));
    if (found.goes) {
        EXPECT_TRUE(log.contains("Removed the lock '" + lock + "'"));
    } else {
        // A FIFO is reported as not being a regular file, any other lock that stays as held by
        // another writer.
        const bool notAFile = found.lock == FoundLock::FifoAsLock || found.lock == FoundLock::FifoAsRemovalLock;
        EXPECT_TRUE(log.contains(notAFile ? "was not written: '" + named
                    + "', in the place of its lock, is not a "
                      "regular file."
                                          : "was not written: its lock '" + named + "' is still held by another writer",
            Poco::Message::PRIO_WARNING));
        EXPECT_GE(linesNaming(log, named), 1U);
    }
    if (holder) {
        holder->release();
    }
    removeLocks(lock);
}

// The folder's user passes through the folders above it (a new run's folder roots are the test
// user's alone).
void letThroughTheFoldersAbove(const std::filesystem::path& folder)
{
    // Starts above the folder itself and stops at the root, which has no relative path: for
    // /tmp/a/b it visits /tmp/a and then /tmp.
    for (std::filesystem::path above = folder.parent_path(); above.has_relative_path(); above = above.parent_path()) {
        struct stat status { };
        // Folders that others can already pass through are left untouched. One of mode 0700
        // becomes 0701: others may pass through it but not list it.
        if (::stat(above.c_str(), &status) == 0 && (status.st_mode & S_IXOTH) == 0) {
            EXPECT_EQ(::chmod(above.c_str(), (status.st_mode & 07777) | S_IXOTH), 0) << above;
        }
    }
}

} // namespace

const std::vector<FoundLockCase>& foundLockCases()
{
    // A name is also the value its case writes, so the names must differ from each other and from
    // "first".
    static const std::vector<FoundLockCase> cases{
        {"a dead writer's lock", FoundLock::DeadWriters, true},
        {"a lock of an earlier process with this process's id", FoundLock::EarlierProcessOfThisId, true},
        {"a lock written in another boot", FoundLock::AnotherBoot, true},
        {"a lock of a writer that ended and is not yet reaped", FoundLock::UnreapedWriter, true},
        {"a FIFO as the lock", FoundLock::FifoAsLock, false},
        {"a FIFO as the removal lock of a dead writer's lock", FoundLock::FifoAsRemovalLock, false},
        {"a live writer's lock", FoundLock::LiveWriters, false},
        {"a lock of another machine", FoundLock::AnotherMachines, false},
        {"a lock of this program as the system's first process made after it started", FoundLock::SystemsFirstProcess,
            true},
        {"a lock of this program's process that started after the lock was made", FoundLock::WriterStartedAfterItsLock,
            true},
        {"a live writer's unlocked lock of another user that /proc hides", FoundLock::HiddenWriterOfAnotherUser, false,
            ProcView::HidingOtherUsers},
        {"a live writer's unlocked lock beside an empty /proc", FoundLock::WriterBesideAnEmptyProc, false,
            ProcView::Empty},
    };
    return cases;
}

std::string placeFoundLock(const std::string& settingsFile, FoundLock lock, std::optional<LockHolder>& holder)
{
    const std::string path = settingsFile + ".lock";
    switch (lock) {
    case FoundLock::DeadWriters:
        placeWritersLock(path, false, holder);
        break;
    case FoundLock::EarlierProcessOfThisId:
        // Every line matches the running process, so only the lock's age tells that another
        // process made it.
        leaveEarlierProcessLock(path, ::getpid(), LockLines().program);
        break;
    case FoundLock::AnotherBoot: {
        LockLines lines;
        // Only the boot line differs. The process id is that of a live process of this program, so
        // it cannot show that the lock is stale.
        lines.boot = "00000000-0000-4000-8000-000000000000";
        lines.writeTo(path);
        break;
    }
    case FoundLock::UnreapedWriter:
        placeWritersLock(path, true, holder);
        holder->endUnreaped();
        break;
    case FoundLock::FifoAsLock:
        makeFifo(path);
        break;
    case FoundLock::FifoAsRemovalLock:
        placeWritersLock(path, false, holder);
        makeFifo(path + ".rmlock");
        // The write fails on the removal lock, so that is the file its message names.
        return path + ".rmlock";
    case FoundLock::LiveWriters:
        placeWritersLock(path, true, holder);
        break;
    case FoundLock::SystemsFirstProcess: {
        LockLines lines;
        // The file keeps its fresh time, unlike the hour-old locks, so it is younger than process
        // 1 and its age does not give it away.
        lines.process = "1";
        lines.writeTo(path);
        break;
    }
    case FoundLock::WriterStartedAfterItsLock:
        // A process of this program that holds something else.
        holder.emplace(path + ".writer", Holding::Made);
        EXPECT_TRUE(holder->held());
        // The holder is alive and runs this program, but it started just now, while the lock is
        // dated an hour back. It holds the ".writer" file only to stay alive without touching the
        // lock.
        leaveEarlierProcessLock(path, holder->process(), LockLines().program);
        break;
    case FoundLock::HiddenWriterOfAnotherUser:
        // The lock keeps the test user as its owner, so the unprivileged writer meets another
        // user's file.
        holder.emplace(path, Holding::Made);
        EXPECT_TRUE(holder->held());
        break;
    case FoundLock::WriterBesideAnEmptyProc:
        holder.emplace(path, Holding::Made);
        EXPECT_TRUE(holder->held());
        // The writer's own user's, as the check runs as that user.
        EXPECT_EQ(::lchown(path.c_str(), unprivilegedUser, unprivilegedUser), 0);
        break;
    case FoundLock::AnotherMachines: {
        LockLines lines;
        // With the boot line alone changed this would be the AnotherBoot case, which goes. The
        // foreign host and machine turn the answer round, as the process id says nothing about a
        // process on this machine.
        lines.host = "a-machine-elsewhere";
        lines.machine = "0123456789abcdef0123456789abcdef";
        lines.boot = "00000000-0000-4000-8000-000000000000";
        lines.writeTo(path);
        break;
    }
    }
    return path;
}

QString valueInFile(const std::string& file, const std::string& key)
{
    std::ifstream lines(file);
    std::string line;
    while (std::getline(lines, line)) {
        // The key alone, or the last name of a key in groups ("a\\b\\key" in a section).
        const auto found = line.find(key + '=');
        // For the key "lang", "ui\lang=de" matches at 3 behind a backslash and gives the text from
        // 8, "de"; "slang=de" is passed over, as an "s" comes before the match.
        if (found != std::string::npos && (found == 0 || line[found - 1] == '\\')) {
            return QString::fromStdString(line.substr(found + key.size() + 1));
        }
    }
    // A file that cannot be opened ends here too, as it yields no lines.
    return {};
}

void leaveEarlierProcessLock(const std::string& path, pid_t process, const std::string& program)
{
    LockLines lines;
    lines.process = std::to_string(process);
    lines.program = program;
    lines.writeTo(path);
    // Last, as writing the lines sets the modification time to now.
    madeAnHourAgo(path);
}

void expectWritesBesideFoundLocks(const SettingsFileWriter& writer)
{
    // A new run, so that the settings' bound is read from the environment: a lock that stays is
    // given up at once.
    runInFreshProcess([&writer] {
        ASSERT_EQ(::setenv(settings::lockWaitVariable, "0", 1), 0);
        const std::filesystem::path folder = std::filesystem::path(writer.file()).parent_path();
        // The folder must exist before it can be handed over and the folders above it opened.
        std::filesystem::create_directories(folder);
        handOver(folder.string());
        letThroughTheFoldersAbove(folder);
        for (const FoundLockCase& found : foundLockCases()) {
            // Skipped and not failed, so that the other cases still run for a user who may not
            // mount.
            if (found.procView != ProcView::AsItIs && !runningAsRoot()) {
                std::cerr << "Skipped '" << found.name << "': only root mounts /proc anew here.\n";
                continue;
            }
            expectWriteBeside(found, writer);
        }
    });
}

} // namespace zel::test_support
