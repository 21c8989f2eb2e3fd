// The door to the settings files and the steps that follow a write: no step waits for another
// writer's lock past the bound, and the programs' own writers never meet in Qt's own wait for it.

#include "zel/settings/SettingsFile.h"

#include "zel/file_system/FileError.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/settings/CheckedSettingsWrite.h"
#include "zel/settings/LauncherSettings.h"
#include "zel/settings/SettingsEnd.h"
#include "zel/settings/SettingsFileFormat.h"
#include "zel/settings/SettingsFileSaving.h"
#include "zel/settings/SettingsLockWait.h"
#include "zel/settings/UnfinishedWrites.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/SettingsLocks.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/settings_locks/FoundLocks.h"
#include "tests/support/settings_locks/GivenUpWrites.h"
#include "tests/support/settings_locks/LockWaitOnClock.h"
#include "tests/support/settings_locks/NoFlock.h"

#include <QtCore/QEventLoop>
#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::settings {
namespace {

using namespace std::chrono_literals;

// Writes keys "<writer>-<n>" to the settings file, a write asked for after each, and names each key
// whose write was said written in the file given fourth, where there is one: exit code 0 once
// every write was written.
const test_support::ProgramEntry writeDistinctKeys{
    "write distinct settings keys", [](const test_support::EntryArguments& arguments) {
        const QString file = QString::fromStdString(arguments.at(0));
        const int count = std::stoi(arguments.at(2));
        std::ofstream written;
        if (arguments.size() > 3) {
            written.open(arguments.at(3));
        }
        int failed = 0;
        for (int index = 0; index < count; ++index) {
            const EndingSettings settings = openSettingsFile(file);
            const std::string key = arguments.at(1) + "-" + std::to_string(index);
            settings->setValue(QString::fromStdString(key), index);
            if (writeSettingsFile(*settings)) {
                written << key << '\n' << std::flush;
            } else {
                ++failed;
            }
        }
        return failed == 0 ? 0 : 1;
    }};

std::size_t linesSaying(const test_support::LogCapture& log, const std::string& fragment)
{
    const auto lines = log.lines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(),
        [&fragment](const std::string& line) { return line.find(fragment) != std::string::npos; }));
}

// The file at the path: a write renames a new copy over it.
ino_t inodeOf(const std::string& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Another process's hold of a folder's turn, as `flock <folder> sleep 600` keeps it: a descriptor of
// its own, whose flock excludes this process's turn as another process's would.
class FolderTurnHolder {
public:
    explicit FolderTurnHolder(const std::string& folder)
        : m_folder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        m_held = m_folder >= 0 && ::flock(m_folder, LOCK_EX | LOCK_NB) == 0;
    }
    FolderTurnHolder(const FolderTurnHolder&) = delete;
    FolderTurnHolder& operator=(const FolderTurnHolder&) = delete;
    ~FolderTurnHolder() { release(); }

    [[nodiscard]] bool held() const { return m_held; }
    void release()
    {
        if (m_folder >= 0) {
            ::close(m_folder);
            m_folder = -1;
        }
    }

private:
    int m_folder;
    bool m_held = false;
};

class SettingsFileTest : public ::testing::Test {
protected:
    [[nodiscard]] std::string settingsFile() const { return m_folder.filePath("launcher.ini"); }
    [[nodiscard]] std::string lockFile() const { return settingsFile() + ".lock"; }

    // A wait whose sleeps move the test's clock to their end at once.
    [[nodiscard]] LockWait waitOnTheTestsClock(std::chrono::milliseconds bound)
    {
        return test_support::lockWaitOn(m_clock, bound);
    }

    // Runs the body in a new run of the test program whose steps wait for no other writer (a bound
    // of 0): a step that let Qt wait for one would wait to the new run's limit.
    void inANewRunAtBoundZero(const std::function<void(const QString& path)>& body) const
    {
        const QString path = QString::fromStdString(settingsFile());
        test_support::runInFreshProcess([&path, &body] {
            ASSERT_EQ(::setenv(lockWaitVariable, "0", 1), 0);
            body(path);
        });
    }

    const test_support::TemporaryFolder m_folder;
    const std::string m_written = m_folder.writeFile("launcher.ini", "[General]\nlanguage=de-DE\n");
    test_support::ManualSteadyClock m_clock;
};

TEST_F(SettingsFileTest, aWriteGivenUpLandsOnlyWithAWriteAskedForOnceTheLockIsGone)
{
    test_support::expectGivenUpWritesLandOnlyWhenAsked({
        [this] { return settingsFile(); },
        "language",
        [this](const QString& value) {
            const EndingSettings settings = openLauncherSettings(QString::fromStdString(m_folder.path()));
            settings->setValue(languageKey, value);
            return saveSettingsFile(*settings);
        },
        [this] { return openLauncherSettings(QString::fromStdString(m_folder.path()))->value(languageKey).toString(); },
        [this] { return saveSettingsFile(*openLauncherSettings(QString::fromStdString(m_folder.path()))); },
    });
}

// Qt counts a value set again to what it was as a change, and its end would write it through its
// own wait for the lock.
TEST_F(SettingsFileTest, anObjectWhoseFileHoldsItsValuesEndsAtOnceBesideALiveWritersLock)
{
    test_support::LockHolder holder(lockFile(), test_support::Holding::Taken);
    ASSERT_TRUE(holder.held());
    const LockWait wait = waitOnTheTestsClock(2s);
    EndingSettings settings(
        new QSettings(QString::fromStdString(settingsFile()), settingsFileFormat()), SettingsEnd{&wait});
    settings->setValue(languageKey, QStringLiteral("de-DE"));
    const auto before = m_clock.now();

    settings.reset();

    EXPECT_EQ(m_clock.now(), before);
    EXPECT_EQ(test_support::valueInFile(settingsFile(), "language"), QStringLiteral("de-DE"));
}

// Another writer of the programs that comes between the judgement of the lock and the write waits
// for the folder's turn, and gives up on it within its own bound, rather than take the lock that
// Qt's own writer would then wait for; also where flock follows the rules of POSIX locks (NFS),
// where a folder takes no exclusive flock.
TEST_F(SettingsFileTest, aWriterThatComesBetweenTheJudgementAndTheWriteWaitsForItsTurn)
{
    for (const test_support::FlockRules rules : test_support::allFlockRules()) {
        SCOPED_TRACE(test_support::nameOf(rules));
        test_support::runInFreshProcessWith(rules, [this] {
            LockWait wait = waitOnTheTestsClock(2s);
            int other = -1;
            std::string said;
            // The other writer gives up on its turn at once.
            const test_support::ScopedEnvironmentVariable noWait(lockWaitVariable, "0");
            wait.beforeWrite = [&] {
                const test_support::EntryRun run
                    = test_support::runEntry("write distinct settings keys", {settingsFile(), "other", "1"});
                other = run.exitCode();
                said = run.standardError;
            };
            const EndingSettings settings = openSettingsFile(QString::fromStdString(settingsFile()));
            settings->setValue(languageKey, QStringLiteral("fr-FR"));

            EXPECT_TRUE(writeSettingsFile(*settings, wait));

            EXPECT_EQ(other, 1) << "the other writer gave up on its turn\n" << said;
            EXPECT_EQ(test_support::valueInFile(settingsFile(), "language"), QStringLiteral("fr-FR"));
            EXPECT_TRUE(writeSettingsFile(*settings, wait)) << "the turn is given back with the write";
        });
    }
}

// Under heavy load a writer may give a write up on another's turn past the bound, with its line:
// what each writer said written is in the file, every key of it.
TEST_F(SettingsFileTest, eightWritersAtOnceEachFindEveryKeyTheySaidWrittenInTheFile)
{
    constexpr int writers = 8;
    constexpr int keys = 25;
    const test_support::TemporaryFolder said;
    std::vector<pid_t> started;
    for (int writer = 0; writer < writers; ++writer) {
        started.push_back(test_support::startEntry("write distinct settings keys",
            {settingsFile(), "writer" + std::to_string(writer), std::to_string(keys),
                said.filePath("writer" + std::to_string(writer))}));
    }
    for (const pid_t child : started) {
        const auto status = test_support::waitForChild(child, "a writer of distinct keys");
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status)) << "a writer ended without exiting";
    }
    const auto stored = storedSettings(QString::fromStdString(settingsFile()));
    ASSERT_TRUE(stored.has_value());
    std::size_t saidWritten = 0;
    for (int writer = 0; writer < writers; ++writer) {
        std::ifstream written(said.filePath("writer" + std::to_string(writer)));
        for (std::string key; std::getline(written, key); ++saidWritten) {
            const QString name = QString::fromStdString(key);
            EXPECT_EQ(stored->value(name).toInt(), std::stoi(key.substr(key.find('-') + 1))) << key;
        }
    }
    EXPECT_GT(saidWritten, 0U);
}

// The threads of one process queue for their folder's turn: only other processes are other
// writers, so a bound of 0 gives no write up.
TEST_F(SettingsFileTest, threadsOfOneProcessTakeTheirFoldersTurnInOrderAndNeverGiveUpOnEachOther)
{
    constexpr int rounds = 150;
    LockWait noWait;
    noWait.bound = 0ms;
    std::atomic<int> givenUp{0};
    const auto writer = [&](const std::string& name) {
        const QString file = QString::fromStdString(m_folder.filePath(name));
        for (int round = 0; round < rounds; ++round) {
            const EndingSettings settings = openSettingsFile(file);
            settings->setValue(QStringLiteral("round"), round);
            givenUp += writeSettingsFile(*settings, noWait) ? 0 : 1;
        }
    };
    std::thread first(writer, "first.ini");
    std::thread second(writer, "second.ini");
    first.join();
    second.join();

    EXPECT_EQ(givenUp.load(), 0);
    for (const char* name : {"first.ini", "second.ini"}) {
        EXPECT_EQ(test_support::valueInFile(m_folder.filePath(name), "round"), QString::number(rounds - 1)) << name;
    }
}

// An object kept for the run is handed only to its own thread: another thread gets an object of
// its own once the lock is free, so no object is used by two threads and no value goes to another's
// group.
TEST_F(SettingsFileTest, aKeptObjectIsHandedOnlyToItsOwnThreadAndAnotherGetsItsOwn)
{
    constexpr int rounds = 100;
    const QString file = QString::fromStdString(settingsFile());
    LockWait noWait;
    noWait.bound = 0ms;
    std::optional<test_support::LockHolder> holder(std::in_place, lockFile(), test_support::Holding::Taken);
    ASSERT_TRUE(holder->held());
    std::atomic<QSettings*> kept{nullptr};
    std::atomic<bool> keptReady{false};
    std::atomic<bool> done{false};
    std::thread owner([&] {
        const EndingSettings settings = openSettingsFile(file);
        settings->setValue(QStringLiteral("owner/kept"), QStringLiteral("set"));
        EXPECT_FALSE(writeSettingsFile(*settings, noWait));
        EXPECT_EQ(openSettingsFile(file).get(), settings.get()) << "its own thread gets the kept object";
        kept = settings.get();
        settings->beginGroup(QStringLiteral("owner"));
        keptReady = true;
        for (int round = 0; !done; ++round) {
            settings->setValue(QStringLiteral("round"), round);
            EXPECT_EQ(settings->value(QStringLiteral("round")).toInt(), round);
        }
        settings->endGroup();
    });
    while (!keptReady) {
        std::this_thread::yield();
    }
    holder.reset();
    for (int round = 0; round < rounds; ++round) {
        const EndingSettings settings = openSettingsFile(file);
        EXPECT_NE(settings.get(), kept.load());
        EXPECT_EQ(settings->group(), QString());
        EXPECT_EQ(settings->value(languageKey).toString(), QStringLiteral("de-DE"));
        settings->setValue(QStringLiteral("other"), round);
        EXPECT_TRUE(writeSettingsFile(*settings));
    }
    done = true;
    owner.join();

    EXPECT_EQ(test_support::valueInFile(settingsFile(), "other"), QString::number(rounds - 1));
    EXPECT_EQ(test_support::valueInFile(settingsFile(), "kept"), QStringLiteral("set"));
    const auto stored = storedSettings(file);
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(stored->contains(QStringLiteral("owner/other"))) << "a value went to another thread's group";
}

// The end of every object writes what it holds that its file lacks, within the bound, or says once
// per file and run that it could not; an object opened before another's write failed writes the
// kept changes at its end as well.
TEST_F(SettingsFileTest, aValueSetThroughTheDoorIsInTheFileAfterItsObjectsEndOrALineSaysWhyNot)
{
    const std::string file = settingsFile();
    const std::string lock = lockFile();
    inANewRunAtBoundZero([&file, &lock](const QString& path) {
        const test_support::LogCapture log(logging::defaultLoggerName());
        openSettingsFile(path)->setValue(languageKey, QStringLiteral("fr-FR"));
        EXPECT_EQ(test_support::valueInFile(file, "language"), QStringLiteral("fr-FR"));

        std::optional<test_support::LockHolder> holder(std::in_place, lock, test_support::Holding::Taken);
        ASSERT_TRUE(holder->held());
        openSettingsFile(path)->setValue(languageKey, QStringLiteral("es-ES"));
        openSettingsFile(path)->setValue(languageKey, QStringLiteral("it-IT"));
        EXPECT_EQ(test_support::valueInFile(file, "language"), QStringLiteral("fr-FR"));
        EXPECT_EQ(
            linesSaying(log, "is left open, as it is, for the rest of the run: another writer keeps its lock."), 1U);
        EXPECT_EQ(linesSaying(log, "is still held by another writer"), 1U);
        std::thread([&path] {
            EXPECT_THROW((void)openSettingsFile(path), file_system::FileError)
                << "Qt's constructor would write the kept changes through its own wait";
        }).join();

        holder.reset();
        EXPECT_EQ(test_support::valueInFile(file, "language"), QStringLiteral("fr-FR"));
        EndingSettings kept = openSettingsFile(path);
        EXPECT_EQ(kept->value(languageKey).toString(), QStringLiteral("it-IT"));
        kept.reset();
        EXPECT_EQ(test_support::valueInFile(file, "language"), QStringLiteral("it-IT"))
            << "an object's end writes what its file lacks";
    });
}

// The clean-up under the settings' own lock takes the folder's turn too, so that no writer of ours
// that judged the lock free meets it in Qt's own wait.
TEST_F(SettingsFileTest, theCleanUpUnderTheSettingsLockTakesTheFoldersTurnFirst)
{
    const std::string folder = m_folder.path();
    inANewRunAtBoundZero([&folder](const QString& path) {
        bool ran = false;
        std::optional<FolderTurnHolder> turn(std::in_place, folder);
        ASSERT_TRUE(turn->held());
        EXPECT_EQ(underSettingsLock(path, [&ran] { ran = true; }), LockFile::Taking::Held);
        EXPECT_FALSE(ran);
        turn.reset();
        EXPECT_EQ(underSettingsLock(path, [&ran] { ran = true; }), LockFile::Taking::Taken);
        EXPECT_TRUE(ran);
    });
}

// Qt's constructor of a new object writes the changes it holds for the file through its own wait
// for the lock: beside another thread's unwritten changes, the door waits for the lock within the
// bound, and where it stays makes no object.
TEST_F(SettingsFileTest, aNewObjectBesideAnotherThreadsUnwrittenChangesIsMadeOnlyOnceTheLockIsFree)
{
    const std::string file = settingsFile();
    const std::string lock = lockFile();
    inANewRunAtBoundZero([&file, &lock](const QString& path) {
        std::optional<test_support::LockHolder> holder(std::in_place, lock, test_support::Holding::Taken);
        ASSERT_TRUE(holder->held());
        EndingSettings kept;
        std::thread([&kept, &path] {
            kept = openSettingsFile(path);
            kept->setValue(languageKey, QStringLiteral("fr-FR"));
            EXPECT_FALSE(saveSettingsFile(*kept));
        }).join();

        EXPECT_THROW((void)openSettingsFile(path), file_system::FileError);
        EXPECT_EQ(test_support::valueInFile(file, "language"), QStringLiteral("de-DE"));
        holder.reset();
        const EndingSettings own = openSettingsFile(path);
        EXPECT_NE(own.get(), kept.get());
        EXPECT_EQ(own->value(languageKey).toString(), QStringLiteral("fr-FR"));
        EXPECT_EQ(test_support::valueInFile(file, "language"), QStringLiteral("fr-FR"));
        (void)kept.release();
    });
}

// Once a wait for a file's lock or its folder's turn gave up, later steps look once and give up at
// once, each file's line said once, until the holder is gone.
TEST_F(SettingsFileTest, aGiveUpIsRememberedForTheRunUntilTheHolderIsGone)
{
    struct Case {
        const char* name;
        bool turnKept;
        // Whether another file of the folder is written meanwhile.
        bool otherFileWritten;
    };
    for (const Case& each : {Case{"another process keeps the folder's turn", true, false},
             Case{"another writer keeps the file's lock", false, true}}) {
        SCOPED_TRACE(each.name);
        const test_support::TemporaryFolder folder;
        const std::string file = folder.writeFile("launcher.ini", "[General]\nlanguage=de-DE\n");
        const std::string other = folder.filePath("self-update.ini");
        // The first object is made before anything is held; later ones come through the door,
        // which hands the kept object to this thread again.
        const EndingSettings first = openSettingsFile(QString::fromStdString(file));
        std::optional<FolderTurnHolder> turn;
        std::optional<test_support::LockHolder> lock;
        if (each.turnKept) {
            turn.emplace(folder.path());
            ASSERT_TRUE(turn->held());
        } else {
            lock.emplace(file + ".lock", test_support::Holding::Taken);
            ASSERT_TRUE(lock->held());
        }
        const test_support::LogCapture log(logging::defaultLoggerName());
        const LockWait wait = waitOnTheTestsClock(2s);
        const auto write = [&wait](QSettings& settings) {
            settings.setValue(languageKey, QStringLiteral("fr-FR"));
            return writeSettingsFile(settings, wait);
        };
        const auto writeThroughTheDoor
            = [&write](const std::string& path) { return write(*openSettingsFile(QString::fromStdString(path))); };
        const auto start = m_clock.now();
        EXPECT_FALSE(write(*first));
        EXPECT_EQ(m_clock.now(), start + 2s);
        EXPECT_FALSE(writeThroughTheDoor(file));
        EXPECT_EQ(writeThroughTheDoor(other), each.otherFileWritten);
        EXPECT_EQ(m_clock.now(), start + 2s) << "the later steps gave up at once";
        EXPECT_EQ(linesSaying(log, "The settings file '" + file + "' was not written"), 1U);
        EXPECT_EQ(linesSaying(log, "' was not written"), each.otherFileWritten ? 1U : 2U);
        EXPECT_EQ(linesSaying(log, "is read without the turn of its folder"), each.turnKept ? 1U : 0U);

        turn.reset();
        lock.reset();
        EXPECT_TRUE(writeThroughTheDoor(file));
        EXPECT_EQ(test_support::valueInFile(file, "language"), QStringLiteral("fr-FR"));
    }
}

// Qt keeps a file's unwritten changes for the file, and its constructor, sync and destructor write
// them through its own endless wait for the lock: no step lets Qt at the file while Qt may hold
// changes for it and another writer keeps the lock, whatever it holds and whichever thread asks.
TEST_F(SettingsFileTest, noStepLetsQtAtAFileWhileItMayHoldChangesAndAnotherWriterKeepsTheLock)
{
    enum class Held { Nothing, ValueSetNotAsked, RefusedWrite, SameValueKept };
    enum class Step { NewObjectOnThisThread, NewObjectOnAnotherThread, EndOfAnUnchangedObject, ReadAnew };
    struct Case {
        const char* name;
        Held held;
        Step step;
        // Whether the step makes an object (new objects) or Qt holds what it held (the others).
        bool made;
    };
    const std::vector<Case> cases{
        {"nothing held: a new object here", Held::Nothing, Step::NewObjectOnThisThread, true},
        {"nothing held: a new object on another thread", Held::Nothing, Step::NewObjectOnAnotherThread, true},
        {"a value set: a new object here", Held::ValueSetNotAsked, Step::NewObjectOnThisThread, false},
        {"a value set: a new object on another thread", Held::ValueSetNotAsked, Step::NewObjectOnAnotherThread, false},
        {"a value set: the end of an unchanged object", Held::ValueSetNotAsked, Step::EndOfAnUnchangedObject, true},
        {"a value set: a read anew", Held::ValueSetNotAsked, Step::ReadAnew, true},
        {"a refused write: a new object on another thread", Held::RefusedWrite, Step::NewObjectOnAnotherThread, false},
        {"a refused write: the end of an unchanged object", Held::RefusedWrite, Step::EndOfAnUnchangedObject, true},
        {"a refused write: a read anew", Held::RefusedWrite, Step::ReadAnew, true},
        // Qt counts a value set again to what it was as a change: its object's end keeps it.
        {"a value set again, its object kept: a new object on another thread", Held::SameValueKept,
            Step::NewObjectOnAnotherThread, false},
    };
    const std::string file = settingsFile();
    const std::string lock = lockFile();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // A step that let Qt at the file would wait as long as the writer keeps its lock: to the
        // new run's limit.
        inANewRunAtBoundZero([&each, &file, &lock](const QString& path) {
            EndingSettings holding;
            // No object of the file lives where nothing is held.
            EndingSettings unchanged;
            if (each.step == Step::EndOfAnUnchangedObject || each.step == Step::ReadAnew) {
                unchanged = openSettingsFile(path);
            }
            if (each.held != Held::Nothing) {
                holding = openSettingsFile(path);
                holding->setValue(languageKey, QStringLiteral("fr-FR"));
            }
            const test_support::LockHolder holder(lock, test_support::Holding::Taken);
            ASSERT_TRUE(holder.held());
            if (each.held == Held::RefusedWrite) {
                EXPECT_FALSE(writeSettingsFile(*holding));
            }
            if (each.held == Held::SameValueKept) {
                holding->setValue(languageKey, QStringLiteral("de-DE"));
                holding.reset();
            }
            const auto newObject = [&path] {
                try {
                    (void)openSettingsFile(path);
                    return true;
                } catch (const file_system::FileError&) {
                    return false;
                }
            };
            bool outcome = true;
            switch (each.step) {
            case Step::NewObjectOnThisThread:
                outcome = newObject();
                break;
            case Step::NewObjectOnAnotherThread:
                std::thread([&] { outcome = newObject(); }).join();
                break;
            case Step::EndOfAnUnchangedObject:
                unchanged.reset();
                break;
            case Step::ReadAnew:
                rereadSettingsFile(*unchanged);
                break;
            }
            EXPECT_EQ(outcome, each.made);
            EXPECT_EQ(test_support::valueInFile(file, "language"), QStringLiteral("de-DE"));
            // What is held stays for the run: no end of it may wait either.
            (void)holding.release();
            (void)unchanged.release();
        });
    }
}

// A thread queued for the folder's turn behind another that waits for another process's lock or
// turn waits only until its own step's deadline, and its lines name what the thread ahead waits for.
TEST_F(SettingsFileTest, aThreadQueuedBehindAnotherThatWaitsForAnotherProcessGivesUpAtItsOwnDeadline)
{
    enum class Ahead { WaitsForTheLock, WaitsForTheTurn };
    // The write waits on the test's clock; the door and the end on the new run's, at a bound of 0.
    enum class Step { Write, NewObject, End };
    struct Case {
        const char* name;
        Ahead ahead;
        Step step;
        // With the names of the file the second thread uses, the lock and the folder in braces.
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"a write behind a wait for another file's lock", Ahead::WaitsForTheLock, Step::Write,
            {"The settings file '{other}' was not written: the lock '{lock}', which a step ahead of it in its "
             "folder's turn waits for, is still held by another writer after 1000 ms."}},
        {"a write behind a wait for another process's turn", Ahead::WaitsForTheTurn, Step::Write,
            {"The settings file '{other}' was not written: another writer of the settings in '{folder}' kept its "
             "turn past 1000 ms."}},
        {"a new object behind a wait for another file's lock", Ahead::WaitsForTheLock, Step::NewObject,
            {"The settings file '{other}' is read without the turn of its folder: the lock '{lock}', which a step "
             "ahead of it in its folder's turn waits for, is still held by another writer after 0 ms."}},
        {"a new object behind a wait for another process's turn", Ahead::WaitsForTheTurn, Step::NewObject,
            {"The settings file '{other}' is read without the turn of its folder: another writer of the settings in "
             "'{folder}' kept it past 0 ms."}},
        {"an end behind a wait for another file's lock", Ahead::WaitsForTheLock, Step::End,
            {"The settings file '{other}' was not written: the lock '{lock}', which a step ahead of it in its "
             "folder's turn waits for, is still held by another writer after 0 ms.",
                "The settings file '{other}' is left open, as it is, for the rest of the run: a step ahead of it in "
                "its folder's turn waits for the lock '{lock}' of another writer."}},
        {"an end behind a wait for another process's turn", Ahead::WaitsForTheTurn, Step::End,
            {"The settings file '{other}' was not written: another writer of the settings in '{folder}' kept its "
             "turn past 0 ms.",
                "The settings file '{other}' is left open, as it is, for the rest of the run: another writer keeps "
                "the turn of its folder."}},
    };
    const std::string folder = m_folder.path();
    const std::string file = settingsFile();
    const std::string other = m_folder.filePath("self-update.ini");
    const auto named = [&](std::string line) {
        for (const auto& [name, value] :
            {std::pair<std::string, std::string>{"{other}", other}, {"{lock}", file + ".lock"}, {"{folder}", folder}}) {
            for (auto at = line.find(name); at != std::string::npos; at = line.find(name)) {
                line.replace(at, name.size(), value);
            }
        }
        return line;
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        test_support::runInFreshProcess([&each, &folder, &file, &other, &named] {
            ASSERT_EQ(::setenv(lockWaitVariable, "0", 1), 0);
            const test_support::LogCapture log(logging::defaultLoggerName());
            test_support::ManualSteadyClock clock;
            const auto waitOf = [&clock](std::chrono::milliseconds bound) {
                LockWait wait;
                wait.bound = bound;
                wait.clock = &clock;
                wait.sleepUntil = [&clock](fundamentals::SteadyClock::time_point until) { clock.sleepUntil(until); };
                return wait;
            };
            const LockWait longWait = waitOf(10s);
            const LockWait shortWait = waitOf(1s);
            const EndingSettings launcher = openSettingsFile(QString::fromStdString(file));
            EndingSettings records = openSettingsFile(QString::fromStdString(other));
            launcher->setValue(languageKey, QStringLiteral("fr-FR"));
            if (each.step != Step::NewObject) {
                records->setValue(QStringLiteral("version"), 2);
            }
            std::optional<test_support::LockHolder> holder;
            std::optional<FolderTurnHolder> turn;
            if (each.ahead == Ahead::WaitsForTheLock) {
                holder.emplace(file + ".lock", test_support::Holding::Taken);
                ASSERT_TRUE(holder->held());
            } else {
                turn.emplace(folder);
                ASSERT_TRUE(turn->held());
            }
            std::atomic<bool> firstEnded{false};
            std::thread first([&] {
                EXPECT_FALSE(writeSettingsFile(*launcher, longWait));
                firstEnded = true;
            });
            ASSERT_TRUE(clock.waitForSleeperAtNow());
            switch (each.step) {
            case Step::Write: {
                bool written = true;
                std::thread second([&] { written = writeSettingsFile(*records, shortWait); });
                // The first thread read it a few times before it slept; the second reads it every few ms.
                ASSERT_TRUE(clock.waitForReadsAtNow(20)) << "the second thread looks at its deadline while it waits";
                clock.advance(1s);
                second.join();
                EXPECT_FALSE(written);
                break;
            }
            case Step::NewObject:
                std::thread([&other] { (void)openSettingsFile(QString::fromStdString(other)); }).join();
                clock.advance(1s);
                break;
            case Step::End:
                std::thread([&records] { records.reset(); }).join();
                clock.advance(1s);
                break;
            }

            EXPECT_FALSE(firstEnded.load()) << "the first thread still waits for the other process";
            for (const std::string& line : each.lines) {
                EXPECT_EQ(linesSaying(log, named(line)), 1U) << named(line);
            }
            EXPECT_EQ(linesSaying(log, "The settings file '" + other + "'"), each.lines.size());
            clock.advance(9s);
            first.join();
            turn.reset();
            if (records) {
                EXPECT_TRUE(writeSettingsFile(*records, shortWait)) << "its folder's turn is had again";
            }
            (void)launcher;
        });
    }
}

// A write asked for and told it failed lands only when the program asks again: the end of its
// object after the lock is gone writes nothing and says so. A kept object whose later write landed
// writes a value set since at its end.
TEST_F(SettingsFileTest, aRefusedWriteLandsOnlyWhenAskedAgainAndAKeptObjectsNewValueWithItsEnd)
{
    const std::string file = settingsFile();
    const std::string lock = lockFile();
    inANewRunAtBoundZero([&file, &lock](const QString& path) {
        const test_support::LogCapture log(logging::defaultLoggerName());
        {
            const EndingSettings settings = openSettingsFile(path);
            std::optional<test_support::LockHolder> holder(std::in_place, lock, test_support::Holding::Taken);
            ASSERT_TRUE(holder->held());
            settings->setValue(languageKey, QStringLiteral("fr-FR"));
            EXPECT_FALSE(writeSettingsFile(*settings));
            holder.reset();
        }
        EXPECT_EQ(test_support::valueInFile(file, "language"), QStringLiteral("de-DE"));
        EXPECT_EQ(linesSaying(log,
                      "is left open, as it is, for the rest of the run: a write asked for it did not "
                      "land, and it lands only with a later write of the file, asked for or made by the end of an "
                      "object that set values of its own."),
            1U);

        EXPECT_TRUE(writeSettingsFile(*openSettingsFile(path)));
        EXPECT_EQ(test_support::valueInFile(file, "language"), QStringLiteral("fr-FR"));
        openSettingsFile(path)->setValue(languageKey, QStringLiteral("it-IT"));
        EXPECT_EQ(test_support::valueInFile(file, "language"), QStringLiteral("it-IT"));
    });
}

// Qt holds a refused write's changes for every object of the file. The end of an object another
// thread opened before the refusal writes only what that object set: with nothing of its own, it
// writes nothing; with a value of its own, it writes it, and the refused changes go with it, as the
// refused object's line says.
TEST_F(SettingsFileTest, anotherThreadsObjectWritesARefusedChangeAtItsEndOnlyWithAValueOfItsOwn)
{
    struct Case {
        const char* name;
        // Whether the worker's object sets a value of its own before its end.
        bool workerSets;
    };
    const std::string file = settingsFile();
    const std::string lock = lockFile();
    for (const Case& each : {Case{"the worker's object set nothing", false}, Case{"it set a value", true}}) {
        SCOPED_TRACE(each.name);
        inANewRunAtBoundZero([&each, &file, &lock](const QString& path) {
            const test_support::LogCapture log(logging::defaultLoggerName());
            EndingSettings refused = openSettingsFile(path);
            std::promise<void> opened;
            std::promise<void> ending;
            std::thread worker([&] {
                EndingSettings own = openSettingsFile(path);
                opened.set_value();
                ending.get_future().wait();
                if (each.workerSets) {
                    own->setValue(QStringLiteral("worker/done"), QStringLiteral("yes"));
                }
                own.reset();
            });
            opened.get_future().wait();
            std::optional<test_support::LockHolder> holder(std::in_place, lock, test_support::Holding::Taken);
            EXPECT_TRUE(holder->held());
            refused->setValue(languageKey, QStringLiteral("fr-FR"));
            EXPECT_FALSE(writeSettingsFile(*refused));
            refused.reset();
            holder.reset();
            const std::string before = test_support::fileContent(file);
            const ino_t beforeFile = inodeOf(file);

            ending.set_value();
            worker.join();

            EXPECT_EQ(linesSaying(log,
                          "is left open, as it is, for the rest of the run: a write asked for it did not land, and it "
                          "lands only with a later write of the file, asked for or made by the end of an object that "
                          "set values of its own."),
                1U);
            if (each.workerSets) {
                EXPECT_EQ(test_support::valueInFile(file, "done"), QStringLiteral("yes"));
                EXPECT_EQ(test_support::valueInFile(file, "language"), QStringLiteral("fr-FR"))
                    << "Qt writes the file's changes together";
                return;
            }
            EXPECT_EQ(test_support::fileContent(file), before);
            EXPECT_EQ(inodeOf(file), beforeFile) << "the worker's end wrote the file";
            EXPECT_EQ(linesSaying(log, "is left open"), 1U);
            EXPECT_TRUE(writeSettingsFile(*openSettingsFile(path))) << "asked again, the refused write lands";
            EXPECT_EQ(test_support::valueInFile(file, "language"), QStringLiteral("fr-FR"));
        });
    }
}

// The door hands a refused object back to its thread: a value set on it since the refusal is
// written by its end, and the refused one with it, whichever thread uses the object and ends it; an
// end that cannot land keeps both for the next write that lands.
TEST_F(SettingsFileTest, aValueSetOnARefusedObjectSinceItsRefusalIsWrittenByItsEnd)
{
    enum class Where {
        MainThread,
        MainThreadsEventLoop,
        Worker,
        WorkerEndedOnTheMainThread,
    };
    struct Case {
        const char* name;
        Where where;
        // Whether another writer holds the lock again at the second end.
        bool heldAgain;
    };
    const std::string file = settingsFile();
    const std::string lock = lockFile();
    for (const Case& each : {
             Case{"on the main thread", Where::MainThread, false},
             Case{"in the main thread's event loop", Where::MainThreadsEventLoop, false},
             Case{"on a worker", Where::Worker, false},
             Case{"on a worker, ended on the main thread", Where::WorkerEndedOnTheMainThread, false},
             Case{"on the main thread, the lock held again at its end", Where::MainThread, true},
         }) {
        SCOPED_TRACE(each.name);
        inANewRunAtBoundZero([&each, &file, &lock](const QString& path) {
            const test_support::LogCapture log(logging::defaultLoggerName());
            // Refused, ended beside the lock's holder, then set again once the holder is gone; handed
            // back for its end.
            const auto use = [&path, &lock, &each] {
                std::optional<test_support::LockHolder> holder(std::in_place, lock, test_support::Holding::Taken);
                EXPECT_TRUE(holder->held());
                {
                    const EndingSettings refused = openSettingsFile(path);
                    refused->setValue(languageKey, QStringLiteral("fr-FR"));
                    EXPECT_FALSE(writeSettingsFile(*refused));
                }
                holder.reset();
                EndingSettings again = openSettingsFile(path);
                again->setValue(QStringLiteral("country"), QStringLiteral("FR"));
                if (each.heldAgain) {
                    holder.emplace(lock, test_support::Holding::Taken);
                    EXPECT_TRUE(holder->held());
                    again.reset();
                }
                return again;
            };
            switch (each.where) {
            case Where::MainThread:
                (void)use();
                break;
            case Where::MainThreadsEventLoop: {
                QEventLoop loop;
                QTimer::singleShot(0, &loop, [&use, &loop] {
                    (void)use();
                    loop.quit();
                });
                loop.exec();
                break;
            }
            case Where::Worker:
                std::thread([&use] { (void)use(); }).join();
                break;
            case Where::WorkerEndedOnTheMainThread: {
                EndingSettings handed;
                std::thread([&use, &handed] { handed = use(); }).join();
                handed.reset();
                break;
            }
            }

            EXPECT_EQ(
                linesSaying(log, "is left open, as it is, for the rest of the run: a write asked for it did not land"),
                1U);
            if (each.heldAgain) {
                EXPECT_EQ(test_support::valueInFile(file, "language"), QStringLiteral("de-DE"));
                EXPECT_EQ(test_support::valueInFile(file, "country"), QString());
                EXPECT_TRUE(writeSettingsFile(*openSettingsFile(path))) << "the next asked write lands both";
            }
            EXPECT_EQ(test_support::valueInFile(file, "country"), QStringLiteral("FR"));
            EXPECT_EQ(test_support::valueInFile(file, "language"), QStringLiteral("fr-FR"));
        });
    }
}

// An object's end waits for its folder's turn and then for its file's lock within one bound, and
// the give-up line names the bound.
TEST_F(SettingsFileTest, theTurnAndTheLockOfAnObjectsEndWaitOneBoundTogether)
{
    const test_support::LogCapture log(logging::defaultLoggerName());
    std::optional<FolderTurnHolder> turn(std::in_place, m_folder.path());
    ASSERT_TRUE(turn->held());
    const test_support::LockHolder holder(lockFile(), test_support::Holding::Taken);
    ASSERT_TRUE(holder.held());
    const auto start = m_clock.now();
    LockWait wait = waitOnTheTestsClock(2s);
    wait.sleepUntil = [this, &turn, start](fundamentals::SteadyClock::time_point until) {
        m_clock.skipTo(until);
        if (m_clock.now() >= start + 1500ms) {
            turn.reset();
        }
    };
    EndingSettings settings(
        new QSettings(QString::fromStdString(settingsFile()), settingsFileFormat()), SettingsEnd{&wait});
    settings->setValue(languageKey, QStringLiteral("fr-FR"));

    settings.reset();

    EXPECT_FALSE(turn.has_value()) << "the turn was had on the way";
    EXPECT_EQ(m_clock.now(), start + 2s);
    EXPECT_EQ(linesSaying(log, "is still held by another writer after 2000 ms."), 1U);
    EXPECT_EQ(test_support::valueInFile(settingsFile(), "language"), QStringLiteral("de-DE"));
}

// A write that could not land keeps only an object the door made: one of the caller's own, on its
// stack say, is never handed out again.
TEST_F(SettingsFileTest, aWriteThatCouldNotLandKeepsOnlyAnObjectTheDoorMade)
{
    const std::string lock = lockFile();
    inANewRunAtBoundZero([&lock](const QString& path) {
        const QSettings* own = nullptr;
        {
            QSettings onTheStack(path, settingsFileFormat());
            own = &onTheStack;
            std::optional<test_support::LockHolder> holder(std::in_place, lock, test_support::Holding::Taken);
            ASSERT_TRUE(holder->held());
            onTheStack.setValue(languageKey, QStringLiteral("fr-FR"));
            EXPECT_FALSE(writeSettingsFile(onTheStack));
            // Its own end writes it, once nobody keeps the lock.
            holder.reset();
        }
        const EndingSettings opened = openSettingsFile(path);
        EXPECT_NE(opened.get(), own);
        EXPECT_EQ(opened->value(languageKey).toString(), QStringLiteral("fr-FR"));
    });
}
} // namespace
} // namespace zel::settings
