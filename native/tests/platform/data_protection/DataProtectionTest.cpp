#include "platform/data_protection/DataProtection.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/HardLinkRefusal.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/KillHarness.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/SettingsLocks.h"
#include "tests/support/settings_locks/NoFlock.h"
#include "zel/file_system/FileDescriptors.h"
#include "zel/logging/LoggerConfiguration.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::data_protection {
namespace {

using zel::test_support::IsolatedFolderRoots;

mode_t modeOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

// Each test has a fresh local application data folder, and so no key until it seals something.
class DataProtectionTest : public ::testing::Test {
protected:
    IsolatedFolderRoots roots;
};

TEST_F(DataProtectionTest, sealedDataOpensAgainAndDoesNotShowThePlainBytes)
{
    const QByteArray secret("eyJhbGciOi.refresh.token-value");
    const Outcome sealed = protect(secret);
    ASSERT_TRUE(sealed.succeeded) << sealed.error;
    EXPECT_FALSE(sealed.data.contains(secret));
    EXPECT_EQ(sealed.data.size(), secret.size() + 12 + 16);
    // A fresh nonce each time.
    EXPECT_NE(protect(secret).data, sealed.data);

    const Outcome opened = unprotect(sealed.data);
    ASSERT_TRUE(opened.succeeded) << opened.error;
    EXPECT_EQ(opened.data, secret);

    const Outcome empty = unprotect(protect(QByteArray()).data);
    EXPECT_TRUE(empty.succeeded);
    EXPECT_TRUE(empty.data.isEmpty());
}

TEST_F(DataProtectionTest, theKeyIsMadeOnceInAPrivateFile)
{
    EXPECT_EQ(keyFilePath(), roots.root("XDG_DATA_HOME") + "/zel-data-protection/user.key");
    ASSERT_TRUE(protect("x").succeeded);
    EXPECT_EQ(modeOf(keyFilePath()), 0600u);
    EXPECT_EQ(modeOf(roots.root("XDG_DATA_HOME") + "/zel-data-protection"), 0700u);

    struct stat before { };
    ASSERT_EQ(::stat(keyFilePath().c_str(), &before), 0);
    ASSERT_TRUE(protect("y").succeeded);
    struct stat after { };
    ASSERT_EQ(::stat(keyFilePath().c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(DataProtectionTest, alteredDataOrAnotherKeyDoesNotOpen)
{
    const Outcome sealed = protect("token");
    ASSERT_TRUE(sealed.succeeded);

    for (const int position : {0, 12, sealed.data.size() - 1}) {
        QByteArray altered = sealed.data;
        altered[position] = static_cast<char>(altered[position] ^ 0x01);
        const Outcome opened = unprotect(altered);
        EXPECT_FALSE(opened.succeeded) << position;
        EXPECT_EQ(opened.error, "The protected data was altered or sealed with another key.");
    }
    EXPECT_FALSE(unprotect(sealed.data.left(27)).succeeded);

    // Another user's key, as far as this blob is concerned.
    ASSERT_EQ(std::remove(keyFilePath().c_str()), 0);
    ASSERT_TRUE(protect("other").succeeded);
    EXPECT_FALSE(unprotect(sealed.data).succeeded);
}

TEST_F(DataProtectionTest, withoutAKeyNothingOpensAndNoKeyIsMade)
{
    const Outcome opened = unprotect(QByteArray(40, 'a'));
    EXPECT_FALSE(opened.succeeded);
    EXPECT_EQ(opened.error, "There is no data-protection key.");
    struct stat status { };
    EXPECT_NE(::stat(keyFilePath().c_str(), &status), 0);
}

TEST_F(DataProtectionTest, aKeyFileOthersCanReadIsRefused)
{
    ASSERT_TRUE(protect("x").succeeded);
    ASSERT_EQ(::chmod(keyFilePath().c_str(), 0644), 0);
    const Outcome sealed = protect("y");
    EXPECT_FALSE(sealed.succeeded);
    EXPECT_EQ(sealed.error, "The key file is not a private file of this user.");
}

namespace fs = std::filesystem;

// What the file system refuses when the key is made: nothing, hard links (FAT, exFAT), or hard links
// and renames that keep an existing target (some network mounts).
const std::vector<std::string> fileSystemRefusals = {"nothing", "links", "links and keeping renames"};

bool refuseAsTheFileSystemDoes(const std::string& refusals)
{
    return refusals == "nothing"
        || (zel::test_support::refuseHardLinks()
            && (refusals == "links" || zel::test_support::refuseRenamesThatKeepTheTarget()));
}

// In a new run where the file system refuses what the first argument names: once the descriptor of
// the second (if any) reads its end, seals the third and writes the blob to the file of the fourth.
const zel::test_support::ProgramEntry sealInANewRun{
    "seal where the file system refuses", [](const zel::test_support::EntryArguments& arguments) {
        if (!refuseAsTheFileSystemDoes(arguments.at(0))) {
            return 125;
        }
        if (const int start = std::stoi(arguments.at(1)); start >= 0) {
            char ignored = 0;
            while (::read(start, &ignored, 1) > 0) { }
        }
        const Outcome sealed = protect(QByteArray::fromStdString(arguments.at(2)));
        if (!sealed.succeeded) {
            std::cerr << sealed.error << "\n";
            return 1;
        }
        std::ofstream(arguments.at(3), std::ios::binary) << sealed.data.toStdString();
        return 0;
    }};

QByteArray blobIn(const fs::path& file)
{
    return QByteArray::fromStdString(zel::test_support::fileContent(file));
}

// Only the key, and the lock where renames cannot keep the key's name: no temporary file is left.
std::string keyFolderEntries()
{
    return zel::test_support::folderEntries(fs::path(keyFilePath()).parent_path());
}

TEST_F(DataProtectionTest, theKeyIsMadeWhereTheFileSystemRefusesLinksAndOpensAtTheNextStart)
{
    for (const std::string& refusals : fileSystemRefusals) {
        SCOPED_TRACE(refusals);
        fs::remove_all(fs::path(keyFilePath()).parent_path());
        const fs::path blob = roots.folder().filePath("blob");
        const zel::test_support::EntryRun run = zel::test_support::runEntry(
            "seal where the file system refuses", {refusals, "-1", "secret", blob.string()});
        ASSERT_EQ(run.exitCode(), 0) << run.standardError;
        EXPECT_EQ(modeOf(keyFilePath()), 0600u);
        EXPECT_EQ(keyFolderEntries(), refusals == "links and keeping renames" ? "user.key, user.key.lock" : "user.key");

        const Outcome opened = unprotect(blobIn(blob));
        ASSERT_TRUE(opened.succeeded) << opened.error;
        EXPECT_EQ(opened.data, "secret");
    }
}

// A temporary file of the key's maker that is left as a maker killed before its rename leaves it.
fs::path deadMakersFile(const std::string& letters)
{
    const fs::path folder = fs::path(keyFilePath()).parent_path();
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path file = folder / (".user.key." + letters);
    std::ofstream(file, std::ios::binary) << std::string(32, 'k');
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    return file;
}

// New runs released at once by the end of one pipe, each making the key, several rounds, beside a
// dead maker's temporary file where asked: every blob opens with the one key that is left,
// whichever run made it, and nothing else stays.
void makeTheKeyAtOnce(const IsolatedFolderRoots& roots, int runs, bool besideADeadMakersFile)
{
    for (const std::string& refusals : fileSystemRefusals) {
        SCOPED_TRACE(refusals);
        for (int round = 0; round < 5; ++round) {
            fs::remove_all(fs::path(keyFilePath()).parent_path());
            if (besideADeadMakersFile) {
                (void)deadMakersFile("dEaD01");
            }
            int start[2];
            ASSERT_EQ(::pipe2(start, O_CLOEXEC), 0);
            ASSERT_EQ(::fcntl(start[0], F_SETFD, 0), 0);
            std::vector<pid_t> started;
            for (int run = 0; run < runs; ++run) {
                started.push_back(zel::test_support::startEntry("seal where the file system refuses",
                    {refusals, std::to_string(start[0]), "secret " + std::to_string(run),
                        roots.folder().filePath("blob-" + std::to_string(run))}));
            }
            ::close(start[0]);
            ::close(start[1]);
            for (std::size_t run = 0; run < started.size(); ++run) {
                ASSERT_NE(started[run], -1);
                const auto status = zel::test_support::waitForChild(started[run], "a run that makes the key");
                ASSERT_TRUE(status.has_value() && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run;
            }
            for (int run = 0; run < runs; ++run) {
                const Outcome opened = unprotect(blobIn(roots.folder().filePath("blob-" + std::to_string(run))));
                ASSERT_TRUE(opened.succeeded) << "run " << run << ": " << opened.error;
                EXPECT_EQ(opened.data, QByteArray::fromStdString("secret " + std::to_string(run)));
            }
            EXPECT_EQ(
                keyFolderEntries(), refusals == "links and keeping renames" ? "user.key, user.key.lock" : "user.key");
        }
    }
}

TEST_F(DataProtectionTest, processesMakingTheKeyAtOnceEndWithOneKey)
{
    makeTheKeyAtOnce(roots, 6, false);
}

// The makers' look for dead makers' files must never take a live maker's file from under it.
TEST_F(DataProtectionTest, eightMakersAtOnceBesideADeadMakersFileEndWithOneKeyAndNothingElse)
{
    makeTheKeyAtOnce(roots, 8, true);
}

// Where flock follows the rules of POSIX locks (NFS), the look for dead makers' files opens them
// for reading only, and the key's lock is one lock per process.
TEST_F(DataProtectionTest, eightMakersAtOnceWhereFlockFollowsTheRulesOfPosixLocksEndWithOneKeyAndNothingElse)
{
    const zel::test_support::FlockByPosixRulesInNewRuns emulated;
    makeTheKeyAtOnce(roots, 8, true);
}

// The key's making in a traced child where the file system refuses what the argument names.
const zel::test_support::KillOperationEntry killedKeyMaking{
    "make the key", [](const zel::test_support::EntryArguments& arguments) -> std::function<void()> {
        if (!refuseAsTheFileSystemDoes(arguments.at(0))) {
            throw std::runtime_error("the file system's refusals cannot be made");
        }
        return [] {
            if (const Outcome sealed = protect("secret"); !sealed.succeeded) {
                throw std::runtime_error(sealed.error);
            }
        };
    }};

// A seal killed at each step of the key's making leaves no key or the whole key, and whatever
// temporary file the kill left goes with the next seal, which the next run's opening reads.
TEST_F(DataProtectionTest, aSealKilledAtAnyStepOfTheKeysMakingLeavesNothingAfterTheNextSeal)
{
    const fs::path folder = fs::path(keyFilePath()).parent_path();
    const fs::path blob = roots.folder().filePath("blob");
    for (const std::string& refusals : fileSystemRefusals) {
        SCOPED_TRACE(refusals);
        const std::string lock = refusals == "links and keeping renames" ? ", user.key.lock" : "";
        std::size_t leftovers = 0;
        const auto check = [&](const zel::test_support::KillRun&) {
            std::error_code error;
            if (fs::exists(keyFilePath())) {
                EXPECT_EQ(fs::file_size(keyFilePath()), 32u);
                EXPECT_EQ(modeOf(keyFilePath()), 0600u);
            }
            for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
                leftovers += entry->path().filename().string().starts_with(".user.key.") ? 1 : 0;
            }
            const zel::test_support::EntryRun next = zel::test_support::runEntry(
                "seal where the file system refuses", {refusals, "-1", "next", blob.string()});
            ASSERT_EQ(next.exitCode(), 0) << next.standardError;
            EXPECT_EQ(keyFolderEntries(), "user.key" + lock);
            const Outcome opened = unprotect(blobIn(blob));
            EXPECT_TRUE(opened.succeeded) << opened.error;
        };
        const std::size_t killed = zel::test_support::killAtEachSystemCall(
            {[&] { fs::remove_all(folder); }, {"make the key", {refusals}}, check});
        EXPECT_GT(killed, 3u);
        EXPECT_GT(leftovers, 0u) << "some kills fall between the temporary file and its rename";
    }
}

// What the look for dead makers' files leaves: a live maker's file (held locked by another
// process), a FIFO and a name of another length; a dead maker's file goes, and nothing of them holds
// the seal.
TEST_F(DataProtectionTest, aDeadMakersFileGoesAndEverythingElseStays)
{
    for (const zel::test_support::FlockRules rules : zel::test_support::allFlockRules()) {
        SCOPED_TRACE(zel::test_support::nameOf(rules));
        zel::test_support::runInFreshProcessWith(rules, [] {
            const fs::path dead = deadMakersFile("AbCd12");
            const zel::test_support::LockHolder live(
                (dead.parent_path() / ".user.key.LiVe34").string(), zel::test_support::Holding::Locked);
            ASSERT_TRUE(live.held());
            const fs::path fifo = dead.parent_path() / ".user.key.FiFo56";
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            (void)deadMakersFile("Longer7");

            for (const bool keyMade : {false, true}) {
                SCOPED_TRACE(keyMade ? "beside the key" : "making the key");
                (void)deadMakersFile("AbCd12");
                ASSERT_TRUE(protect("x").succeeded);
                EXPECT_EQ(keyFolderEntries(), ".user.key.FiFo56, .user.key.LiVe34, .user.key.Longer7, user.key");
            }
        });
    }
}

// Lets every open in the marked folder go on, until the stop descriptor reads its end; the first
// open of a maker's temporary file is taken locked first, through the descriptor the notice holds,
// which is kept open in kept.
void answerOpensKeepingTheFirstTemporary(int notices, int stop, std::vector<int>& kept)
{
    std::array<char, 4096> buffer{};
    for (;;) {
        pollfd waits[2]{{notices, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 || (waits[1].revents & (POLLIN | POLLHUP)) != 0) {
            return;
        }
        ssize_t length = ::read(notices, buffer.data(), buffer.size());
        for (auto* notice = reinterpret_cast<fanotify_event_metadata*>(buffer.data());
             length > 0 && FAN_EVENT_OK(notice, length); notice = FAN_EVENT_NEXT(notice, length)) {
            const std::string opened
                = fs::read_symlink("/proc/self/fd/" + std::to_string(notice->fd)).filename().string();
            if (kept.empty() && opened.starts_with(".user.key.") && ::flock(notice->fd, LOCK_EX | LOCK_NB) == 0) {
                kept.push_back(notice->fd);
            } else {
                ::close(notice->fd);
            }
            const fanotify_response answer{notice->fd >= 0 ? notice->fd : 0, FAN_ALLOW};
            (void)!::write(notices, &answer, sizeof answer);
        }
    }
}

// The key's folder, made as its maker makes it.
fs::path makeKeyFolder()
{
    const fs::path folder = fs::path(keyFilePath()).parent_path();
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    return folder;
}

// Another process's maker that took the key's lock and stopped (a debugger, a frozen cgroup): the
// seal gives up at the bound with a line naming the lock, and goes on once the lock is free.
TEST_F(DataProtectionTest, aSealBesideAKeyLockThatAnotherHoldsEndsWithinTheBound)
{
    for (const zel::test_support::FlockRules rules : zel::test_support::allFlockRules()) {
        SCOPED_TRACE(zel::test_support::nameOf(rules));
        zel::test_support::runInFreshProcessWith(rules, [] {
            ASSERT_TRUE(refuseAsTheFileSystemDoes("links and keeping renames"));
            const std::string lockPath = (makeKeyFolder() / "user.key.lock").string();
            std::optional<zel::test_support::LockHolder> held;
            held.emplace(lockPath, zel::test_support::Holding::Locked);
            ASSERT_TRUE(held->held());
            const zel::test_support::LogCapture log(zel::logging::defaultLoggerName());
            zel::test_support::ManualSteadyClock clock;
            LockWait wait;
            wait.bound = std::chrono::seconds(2);
            wait.clock = &clock;
            wait.sleepUntil = [&clock](zel::fundamentals::SteadyClock::time_point deadline) { clock.skipTo(deadline); };
            const auto start = clock.now();

            const Outcome sealed = protect("secret", wait);

            EXPECT_FALSE(sealed.succeeded);
            EXPECT_EQ(sealed.error, "The key file's lock '" + lockPath + "' is still held by another maker.");
            EXPECT_TRUE(log.contains("The data-protection key '" + keyFilePath() + "' was not made: its lock '"
                    + lockPath + "' is still held by another maker after 2000 ms.",
                Poco::Message::PRIO_WARNING));
            // Judged again every poll, the last time at the bound.
            ASSERT_EQ(clock.deadlines().size(), 20U);
            EXPECT_EQ(clock.deadlines().back(), start + std::chrono::seconds(2));
            EXPECT_EQ(keyFolderEntries(), "user.key.lock");

            held.reset();
            const Outcome next = protect("secret", wait);
            ASSERT_TRUE(next.succeeded) << next.error;
            EXPECT_EQ(unprotect(next.data).data, "secret");
            EXPECT_EQ(keyFolderEntries(), "user.key, user.key.lock");
        });
    }
}

// Where the file system takes no flock either, the key's lock is judged by the maker its lines
// name: a dead maker's goes and the seal goes on; a live one's holds the seal up to the bound.
TEST_F(DataProtectionTest, whereTheFileSystemTakesNoFlockTheKeysLockIsJudgedByTheMakerItNames)
{
    const zel::test_support::FlockRefusedInNewRuns refused;
    for (const bool makerRuns : {false, true}) {
        SCOPED_TRACE(makerRuns ? "a live maker's lock" : "a dead maker's lock");
        zel::test_support::runInFreshProcess([makerRuns] {
            ASSERT_TRUE(refuseAsTheFileSystemDoes("links and keeping renames"));
            const std::string lockPath = (makeKeyFolder() / "user.key.lock").string();
            std::optional<zel::test_support::LockHolder> holder;
            zel::test_support::placeWritersLock(lockPath, makerRuns, holder);
            zel::test_support::ManualSteadyClock clock;
            LockWait wait;
            wait.bound = std::chrono::seconds(2);
            wait.clock = &clock;
            wait.sleepUntil = [&clock](zel::fundamentals::SteadyClock::time_point deadline) { clock.skipTo(deadline); };

            const Outcome sealed = protect("secret", wait);

            EXPECT_EQ(sealed.succeeded, !makerRuns) << sealed.error;
            EXPECT_EQ(clock.now() - zel::test_support::ManualSteadyClock::start,
                makerRuns ? std::chrono::seconds(2) : std::chrono::seconds(0));
            holder.reset();
            const Outcome next = protect("secret", wait);
            ASSERT_TRUE(next.succeeded) << next.error;
            EXPECT_EQ(unprotect(next.data).data, "secret");
            EXPECT_EQ(keyFolderEntries(), "user.key");
        });
    }
}

// In a new run: seals the first argument's text, writes the blob to the file of the second, and
// writes the log's lines to standard error.
const zel::test_support::ProgramEntry sealWithItsLines{
    "seal with its lines", [](const zel::test_support::EntryArguments& arguments) {
        const zel::test_support::LogCapture log(zel::logging::defaultLoggerName());
        const Outcome sealed = protect(QByteArray::fromStdString(arguments.at(0)));
        for (const std::string& line : log.lines()) {
            std::cerr << line << "\n";
        }
        if (!sealed.succeeded) {
            std::cerr << sealed.error << "\n";
            return 1;
        }
        std::ofstream(arguments.at(1), std::ios::binary) << sealed.data.toStdString();
        return 0;
    }};

// Another maker stopped in its look for dead makers' files between its lock of a maker's fresh
// temporary file and its removal: this process, told of each file opened in the key's folder before
// the open goes on (fanotify), takes the first temporary file of a new run's maker locked and keeps
// it. The maker makes another at once, says so, and the seal ends with the key alone in the folder.
TEST_F(DataProtectionTest, aSealBesideAMakerStoppedInItsCleanUpMakesAnotherTemporaryFile)
{
    const int notices = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (notices < 0) {
        GTEST_SKIP() << "This machine tells this process of no opens before they go on: " << std::strerror(errno);
    }
    zel::file_system::Descriptor group{notices};
    const fs::path folder = makeKeyFolder();
    if (::fanotify_mark(notices, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, folder.c_str()) != 0) {
        GTEST_SKIP() << "This machine tells of no opens in the folder: " << std::strerror(errno);
    }
    int stop[2];
    ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
    const zel::file_system::Descriptor stopRead{stop[0]};
    zel::file_system::Descriptor stopWrite{stop[1]};
    std::vector<int> kept;
    std::thread stoppedMaker([&] { answerOpensKeepingTheFirstTemporary(notices, stop[0], kept); });
    const fs::path blob = roots.folder().filePath("blob");

    const zel::test_support::EntryRun run
        = zel::test_support::runEntry("seal with its lines", {"secret", blob.string()});

    (void)stopWrite.close();
    stoppedMaker.join();
    // Opens in the folder go on without being told of from here on.
    (void)group.close();
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(run.exitCode(), 0) << run.standardError;
    EXPECT_NE(run.standardError.find("is held by another maker's clean-up; another is made."), std::string::npos)
        << run.standardError;
    EXPECT_EQ(keyFolderEntries(), "user.key");
    const Outcome opened = unprotect(blobIn(blob));
    ASSERT_TRUE(opened.succeeded) << opened.error;
    EXPECT_EQ(opened.data, "secret");
    for (const int descriptor : kept) {
        ::close(descriptor);
    }
}

// Where the key's name holds something other than a regular file, in a new run: seals, then opens
// the blob in the first argument's file; 0 when both fail at once with the reason naming the key's
// place as a damaged key's, and the place keeps what it holds.
const zel::test_support::ProgramEntry sealBesideAKeyOfNoFile{
    "seal beside a key that is no file", [](const zel::test_support::EntryArguments& arguments) {
        const std::string reason = "The key file is damaged: " + keyFilePath() + " is not a regular file.";
        const Outcome sealed = protect("secret");
        const Outcome opened = unprotect(blobIn(arguments.at(0)));
        std::cerr << "seal: " << sealed.error << "\nopening: " << opened.error << "\n";
        const bool failed = !sealed.succeeded && sealed.error == reason && !opened.succeeded && opened.error == reason;
        return failed && !fs::is_regular_file(keyFilePath()) ? 0 : 1;
    }};

TEST_F(DataProtectionTest, aKeyPlaceThatHoldsNoFileIsADamagedKeyAndHoldsNothingUp)
{
    const fs::path blob = roots.folder().filePath("blob");
    const Outcome sealed = protect("secret");
    ASSERT_TRUE(sealed.succeeded);
    std::ofstream(blob, std::ios::binary) << sealed.data.toStdString();
    const std::vector<std::pair<std::string, std::function<void()>>> places{
        {"a FIFO", [] { ASSERT_EQ(::mkfifo(keyFilePath().c_str(), 0600), 0); }},
        {"a folder", [] { fs::create_directory(keyFilePath()); }},
    };
    for (const auto& [place, make] : places) {
        SCOPED_TRACE(place);
        fs::remove_all(keyFilePath());
        make();
        const zel::test_support::EntryRun run
            = zel::test_support::runEntry("seal beside a key that is no file", {blob.string()});
        EXPECT_EQ(run.exitCode(), 0) << run.standardError;
    }
}

} // namespace
} // namespace platform::data_protection
