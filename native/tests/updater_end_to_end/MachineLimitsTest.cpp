// The real updater (its loopback copy) run as a user of a machine that is short of threads,
// address space, descriptors or file size runs it: version A installed, version B on the update
// service, the background download under a process limit that leaves it no thread, one that fails
// its later threads, a small address space, a handful of descriptors, too few for its first event
// loop and small file-size limits, the Move under small file-size limits, and every strategy with
// too few descriptors for that loop. Each run ends within seconds with a code of its table and
// says what it could not have; A stays as it was after a download, and after a Move the next
// launch leaves A or B whole.

#include "zel/fundamentals/ReturnCode.h"
#include "zel/updater_metadata/UpdateStrategy.h"
#include "zel/updater_settings/ComponentRecords.h"
#include "zel/updater_settings/MountPoint.h"

#include "tests/support/common/ChildWatchdog.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/Shortages.h"
#include "tests/support/http_server/TestCertificates.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/loopback_programs/LoopbackProgramFolder.h"
#include "tests/support/loopback_programs/UpdateServer.h"

#include <QtCore/QSettings>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zel::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::BoundedRun;
using test_support::ChildLimits;
using test_support::ComponentFiles;
using test_support::LoopbackProgram;

const std::string launcherId = updater_settings::launcherComponent;
const std::string updaterId = updater_settings::updaterComponent;
const std::string versionA = "1.0.0.0";
const std::string versionB = "2.0.0.0";
// What the launcher data folder holds besides the installed components.
const std::set<std::string> workFolders{"logs", "config", "download", "prefetch", "locks"};
// What the stand-in launcher leaves when a Move starts it for the data migration.
const std::set<std::string> migrationRecords{"migration-call.txt", "migration-descriptors.txt"};
// What the system says of a write beyond the file-size limit.
const std::string fileTooLarge = "File too large";
// Far above what a run takes; only a hang reaches it. "Within seconds" is checked on its own.
constexpr auto hangLimit = 120s;
constexpr auto quickEnough = 30s;

class MachineLimitsTest : public ::testing::Test {
protected:
    // The Move that the next launch's Ready starts outlives Ready; this process, a subreaper,
    // becomes its parent, so that its end can be waited for.
    static void SetUpTestSuite() { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

    MachineLimitsTest()
    {
        const std::string updaterProgram
            = test_support::fileContent(test_support::loopbackProgramPath(LoopbackProgram::Updater));
        const std::string certificates = test_support::fileContent(test_support::testAuthorityPath());
        // The stand-in launcher, which a Move starts for the data migration.
        const std::string launcherProgram = test_support::fileContent(ZEL_FAKE_LAUNCHER);
        m_a = {{"ZELlauncher", launcherProgram}, {"gui/index.html", "page A"}, {"ZELupdater", updaterProgram},
            {"resources/certificates.pem", certificates}};
        // Bytes after the end of an executable change its digests, not how it runs.
        m_launcherB = {
            {"ZELlauncher", launcherProgram + "version B"}, {"gui/index.html", "page B"}, {"gui/only-in-b.js", "new"}};
        m_updaterB = {{"ZELupdater", updaterProgram + "version B"}, {"resources/certificates.pem", certificates}};
    }

    void SetUp() override
    {
        for (const auto& [path, contents] : m_a) {
            fs::create_directories((folder() / path).parent_path());
            std::ofstream(folder() / path, std::ios::binary) << contents;
        }
        fs::permissions(folder() / "ZELupdater", fs::perms::owner_all, fs::perm_options::add);
        fs::permissions(folder() / "ZELlauncher", fs::perms::owner_all, fs::perm_options::add);
        QSettings records(
            QString::fromStdString((folder() / "config" / "self-update.ini").string()), QSettings::IniFormat);
        records.setIniCodec("UTF-8");
        for (const auto& id : {launcherId, updaterId}) {
            updater_settings::writeMountPoint(records, id, {"master", versionA});
            std::vector<std::string> paths;
            for (const auto& [path, contents] : m_a) {
                if ((id == updaterId) == (path == "ZELupdater" || path.starts_with("resources/"))) {
                    paths.push_back((folder() / path).string());
                }
            }
            updater_settings::writeComponentFiles(records, id, paths);
        }
        records.sync();
        m_updates.publish(launcherId, versionB, m_launcherB);
        m_updates.publish(updaterId, versionB, m_updaterB);
    }

    [[nodiscard]] fs::path folder() const
    {
        return fs::path(m_roots.root("XDG_DATA_HOME")) / "Programs" / "Varnholt Zel" / "ZELlauncher";
    }

    [[nodiscard]] std::vector<std::string> arguments(const std::string& strategy) const
    {
        return {"--updater-session-identifier=limits", "/clientUpdatePath=" + folder().string(), "/noElevationRequired",
            "/previousClientVersion=" + versionA, "/redistUpdatePath=" + folder().string(), "/updateClient",
            "/updateRedist", "/updateStrategy=" + strategy};
    }

    // The installed updater's run of the strategy (or that of the copy in another folder, as the
    // prefetched one) as a user of its own: as root, a fresh user that owns the folders; otherwise
    // this user, whose processes count against the process limit too. Its standard error is a pipe,
    // which a file-size limit does not bind.
    [[nodiscard]] BoundedRun run(const std::string& strategy, ChildLimits limits, fs::path from = {}) const
    {
        if (::geteuid() == 0) {
            limits.user = m_user;
            test_support::handFolderTo(m_roots, m_user);
        }
        if (from.empty()) {
            from = folder();
        }
        test_support::ChildWorld world;
        world.standardErrorOnPipe = true;
        return test_support::runProgramIn(
            (from / "ZELupdater").string(), arguments(strategy), from.string(), world, hangLimit, limits);
    }

    // The launcher starts the prefetched copy for every strategy but the prefetch.
    [[nodiscard]] fs::path prefetched() const { return folder() / "prefetch" / updaterId; }

    // A installed afresh, and B staged beside it as the launcher's background runs leave it.
    void stageB()
    {
        fs::remove_all(folder());
        SetUp();
        ASSERT_EQ(run("BackgroundPrefetch", {}).exit.code, 0) << log("BackgroundPrefetch");
        ASSERT_EQ(run("BackgroundNormal", {}, prefetched()).exit.code, 1) << log("BackgroundNormal");
    }

    // What the launcher's next start and quit run for a staged or interrupted update: Ready, which
    // starts the Move, and the end of that Move.
    void nextLaunch() const
    {
        const fs::path download = folder() / "download";
        if (fs::exists(download / "version.update.json") || fs::exists(download / "version.update.in-progress")) {
            const BoundedRun ready = run("Ready", {}, prefetched());
            test_support::waitForAdoptedDescendants();
            EXPECT_EQ(ready.exit.code, fundamentals::toUnderlying(fundamentals::ReturnCode::LaunchingUpdater))
                << log("Ready") << ready.standardError;
        }
    }

    // Each file of the install folder outside the updater's work folders, by its path relative to it.
    void forEachInstalledFile(const std::function<void(const std::string&, const fs::path&)>& visit) const
    {
        for (auto entry = fs::recursive_directory_iterator(folder()); entry != fs::recursive_directory_iterator();
             ++entry) {
            const std::string relative = fs::relative(entry->path(), folder()).generic_string();
            if (entry.depth() == 0 && workFolders.contains(relative)) {
                entry.disable_recursion_pending();
            } else if (entry->is_regular_file()) {
                visit(relative, entry->path());
            }
        }
    }

    // "A" or "B" when that version is in place as a whole, with records that name it; test failures
    // otherwise.
    [[nodiscard]] std::string versionInPlace() const
    {
        ComponentFiles files;
        forEachInstalledFile([&files](const std::string& relative, const fs::path& path) {
            if (!migrationRecords.contains(relative)) {
                files[relative] = test_support::fileContent(path);
            }
        });
        ComponentFiles b = m_launcherB;
        b.insert(m_updaterB.begin(), m_updaterB.end());
        const bool isB = files == b;
        EXPECT_TRUE(isB || files == m_a) << files.size() << " files";
        const std::string version = isB ? versionB : versionA;
        EXPECT_EQ(recordedVersion(launcherId), version);
        EXPECT_EQ(recordedVersion(updaterId), version);
        return isB ? "B" : "A";
    }

    [[nodiscard]] std::string log(const std::string& strategy) const
    {
        const fs::path path = folder() / "logs" / ("ZELupdater-" + strategy + ".log");
        return fs::exists(path) ? test_support::fileContent(path) : std::string();
    }

    [[nodiscard]] ComponentFiles installed() const
    {
        ComponentFiles files;
        for (const auto& [path, contents] : m_a) {
            if (fs::exists(folder() / path)) {
                files[path] = test_support::fileContent(folder() / path);
            }
        }
        forEachInstalledFile([this, &files](const std::string& relative, const fs::path&) {
            if (!m_a.contains(relative)) {
                files[relative] = "<stray>";
            }
        });
        return files;
    }

    [[nodiscard]] std::string recordedVersion(const std::string& id) const
    {
        const QSettings records(
            QString::fromStdString((folder() / "config" / "self-update.ini").string()), QSettings::IniFormat);
        return records.value(QString::fromStdString("mount-point-" + id + "/version")).toString().toStdString();
    }

    // A process limit this many tasks above what the user has now.
    [[nodiscard]] std::uint64_t processLimitAllowing(std::uint64_t tasks) const
    {
        return (::geteuid() == 0 ? 0 : test_support::tasksOfUser(::getuid())) + tasks;
    }

    test_support::IsolatedFolderRoots m_roots;
    test_support::TestHttpServer m_server;
    const test_support::ScopedEnvironmentVariable m_route = test_support::routeLoopbackProgramsTo(m_server);
    test_support::UpdateServer m_updates{m_server};
    const unsigned m_user = test_support::freshUserId();
    ComponentFiles m_a;
    ComponentFiles m_launcherB;
    ComponentFiles m_updaterB;
};

TEST_F(MachineLimitsTest, aShortMachineEndsTheDownloadWithItsReasonAndACodeAndLeavesAInPlace)
{
    // Unlimited first: the same run finds B and stages it, so the limits below are what differs.
    const BoundedRun unlimited = run("BackgroundNormal", {});
    ASSERT_EQ(unlimited.exit.code, 1) << log("BackgroundNormal") << unlimited.standardError;

    struct Shortage {
        std::string name;
        std::vector<std::pair<int, std::uint64_t>> limits;
        // What the log or standard error names: what could not be had, and the system's reason.
        std::vector<std::string> said;
        // The run's code, where the shortage decides it.
        std::optional<int> code;
        // A descriptor limit that leaves the event loops some may end the run by GLib's trap at a
        // loop's wake-up pipe, taken between the program's counts.
        bool wakeupTrapAccepted = false;
    };
    const std::vector<Shortage> shortages{
        {"no thread at all", {{RLIMIT_NPROC, processLimitAllowing(1)}},
            {"The thread 'Update Runner' could not be started.", "Resource temporarily unavailable"},
            fundamentals::toUnderlying(fundamentals::ReturnCode::InvalidData)},
        // Enough for the run's own threads, not for those of the network that its requests start.
        {"later threads refused", {{RLIMIT_NPROC, processLimitAllowing(11)}},
            {"could not be started", "Resource temporarily unavailable"}, std::nullopt},
        {"a small address space", {{RLIMIT_AS, 600ULL << 20U}}, {"could not be started"}, std::nullopt},
        {"16 descriptors", {{RLIMIT_NOFILE, 16}}, {"Too many open files"}, std::nullopt, true},
        // Not even one for the event loop of the main thread, which would end the process.
        {"4 descriptors", {{RLIMIT_NOFILE, 4}}, {"No descriptor is left for its event loop: Too many open files."},
            fundamentals::toUnderlying(fundamentals::ReturnCode::InvalidData)},
        {"5 descriptors", {{RLIMIT_NOFILE, 5}}, {"No descriptor is left for its event loop: Too many open files."},
            fundamentals::toUnderlying(fundamentals::ReturnCode::InvalidData)},
        // Every file but the log stays within the limit; a downloaded file does not.
        {"a small file size", {{RLIMIT_FSIZE, 64ULL << 10U}}, {fileTooLarge},
            fundamentals::toUnderlying(fundamentals::ReturnCode::FailedDownloadingFiles)},
        // Not even the lock's file: the lock cannot be had, which a download tells apart.
        {"no file size", {{RLIMIT_FSIZE, 0}}, {"Could not create the lock of the Updater process. " + fileTooLarge},
            fundamentals::toUnderlying(fundamentals::ReturnCode::SetUpVessaDirectoriesFailed)},
    };
    // Where the shortage does not decide the code, whether it binds depends on how the run's threads
    // happen to overlap: a run that had all it needed (1, B staged) is tried again, a few times.
    constexpr int tries = 5;
    for (const auto& shortage : shortages) {
        SCOPED_TRACE(shortage.name);
        for (int attempt = 1;; ++attempt) {
            fs::remove_all(folder() / "download");
            fs::remove_all(folder() / "logs");
            const auto started = std::chrono::steady_clock::now();
            const BoundedRun limited = run("BackgroundNormal", {shortage.limits, std::nullopt});
            const auto took = std::chrono::steady_clock::now() - started;
            const std::string said = log("BackgroundNormal") + limited.standardError;

            EXPECT_FALSE(limited.hung) << said;
            EXPECT_LT(took, quickEnough) << said;
            if (shortage.wakeupTrapAccepted && limited.endedByWakeupTrap()) {
                std::cout << shortage.name << ": GLib's trap at its wake-up pipe ended the run\n";
                break;
            }
            ASSERT_TRUE(limited.exit.code.has_value()) << "ended by signal " << limited.exit.signal << ":\n" << said;
            EXPECT_NO_THROW((void)fundamentals::toReturnCode(*limited.exit.code)) << *limited.exit.code;
            const bool allSaid = std::all_of(shortage.said.begin(), shortage.said.end(),
                [&said](const std::string& text) { return said.find(text) != std::string::npos; });
            if (!shortage.code.has_value() && limited.exit.code == 1 && !allSaid && attempt < tries) {
                continue;
            }
            if (shortage.code.has_value()) {
                EXPECT_EQ(limited.exit.code, shortage.code) << said;
            }
            for (const auto& text : shortage.said) {
                EXPECT_NE(said.find(text), std::string::npos)
                    << text << " not in (exit " << *limited.exit.code << ", try " << attempt << "):\n"
                    << said;
            }
            break;
        }
        EXPECT_EQ(installed(), m_a);
        EXPECT_EQ(recordedVersion(launcherId), versionA);
        EXPECT_EQ(recordedVersion(updaterId), versionA);
    }
}

// A write beyond the file-size limit is a disk failure of the Move, never its end by a signal:
// the lock's file, the records, the log file.
TEST_F(MachineLimitsTest, aMoveBeyondTheFileSizeLimitEndsWithItsReasonAndACodeAndTheNextLaunchLeavesOneWholeVersion)
{
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    const int failedMovingFiles = fundamentals::toUnderlying(fundamentals::ReturnCode::FailedMovingFiles);
    struct Limit {
        std::string name;
        std::uint64_t bytes;
        // The Move's code: its disk failure, or none where only the log file is refused (then 0 or
        // the disk failure, as the records' size on this machine decides).
        std::optional<int> code;
    };
    const std::vector<Limit> limits{
        {"no file size", 0, failedMovingFiles},
        {"less than the records", 512, failedMovingFiles},
        {"less than the log", 8ULL << 10U, std::nullopt},
    };
    for (const auto& limit : limits) {
        SCOPED_TRACE(limit.name);
        stageB();
        const auto started = std::chrono::steady_clock::now();
        const BoundedRun move = run("Move", {{{RLIMIT_FSIZE, limit.bytes}}, std::nullopt}, prefetched());
        const auto took = std::chrono::steady_clock::now() - started;
        const std::string said = log("Move") + move.standardError;

        EXPECT_FALSE(move.hung) << said;
        EXPECT_LT(took, quickEnough) << said;
        ASSERT_TRUE(move.exit.code.has_value()) << "ended by signal " << move.exit.signal << ":\n" << said;
        if (limit.code.has_value()) {
            EXPECT_EQ(move.exit.code, limit.code) << said;
        } else {
            EXPECT_TRUE(move.exit.code == 0 || move.exit.code == failedMovingFiles) << *move.exit.code << ":\n" << said;
        }
        EXPECT_NE(said.find(fileTooLarge), std::string::npos) << said;
        nextLaunch();
        (void)versionInPlace();
    }
}

// The main thread's event loop needs a descriptor for its wake-up before any strategy begins.
TEST_F(MachineLimitsTest, everyStrategyWithTooFewDescriptorsForItsFirstEventLoopEndsWithItsReason)
{
    using updater_metadata::UpdateStrategy;
    for (const auto strategy : {UpdateStrategy::Abandon, UpdateStrategy::BackgroundNormal,
             UpdateStrategy::BackgroundPrefetch, UpdateStrategy::DisplayError, UpdateStrategy::Move,
             UpdateStrategy::Normal, UpdateStrategy::Prefetch, UpdateStrategy::Ready, UpdateStrategy::Rollback}) {
        const std::string name = updater_metadata::strategyName(strategy);
        for (const std::uint64_t descriptors : {4U, 5U}) {
            SCOPED_TRACE(name + " with " + std::to_string(descriptors) + " descriptors");
            fs::remove_all(folder() / "logs");
            const BoundedRun limited = run(name, {{{RLIMIT_NOFILE, descriptors}}, std::nullopt});
            const std::string said = log(name) + limited.standardError;

            EXPECT_FALSE(limited.hung) << said;
            ASSERT_TRUE(limited.exit.code.has_value()) << "ended by signal " << limited.exit.signal << ":\n" << said;
            EXPECT_EQ(limited.exit.code, fundamentals::toUnderlying(fundamentals::ReturnCode::InvalidData)) << said;
            EXPECT_NE(said.find("Failure during the update execution process. No descriptor is left for its event "
                                "loop: Too many open files."),
                std::string::npos)
                << said;
            EXPECT_EQ(installed(), m_a);
        }
    }
}

} // namespace
} // namespace zel::updater
