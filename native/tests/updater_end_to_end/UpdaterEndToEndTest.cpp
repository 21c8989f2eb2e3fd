// The real updater (its loopback copy) taken through an update as the launcher takes it: installed
// version A of both components in the launcher data folder, version B on the update service, and
// the strategies BackgroundPrefetch, BackgroundNormal and Ready, whose started child moves B in or
// rolls back. A stand-in launcher is the launcher that the move starts for the data migration.

#include "zel/fundamentals/optional/Optional.h"
#include "zel/settings/SettingsFile.h"
#include "zel/single_instance/ApplicationInstance.h"
#include "zel/updater_settings/ComponentRecords.h"
#include "zel/updater_settings/MountPoint.h"

#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/ChildWatchdog.h"
#include "tests/support/common/FullFileSystem.h"
#include "tests/support/common/HardLinkRefusal.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/KillHarness.h"
#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/SettingsLocks.h"
#include "tests/support/common/Shortages.h"
#include "tests/support/common/ZipArchive.h"
#include "tests/support/http_server/TestCertificates.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/inherited_descriptors/InheritedDescriptors.h"
#include "tests/support/inherited_descriptors/OpenDescriptors.h"
#include "tests/support/loopback_programs/LoopbackProgramFolder.h"
#include "tests/support/loopback_programs/UpdateServer.h"
#include "tests/support/settings_locks/FoundLocks.h"
#include "tests/support/settings_locks/NoFlock.h"

#include <QtCore/QSettings>
#include <QtCore/QString>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::updater {
namespace {

namespace fs = std::filesystem;
using test_support::ComponentFiles;
using test_support::LoopbackProgram;
using test_support::ProgramExit;
using test_support::ScriptedReply;

const std::string launcherId = updater_settings::launcherComponent;
const std::string updaterId = updater_settings::updaterComponent;
const std::string versionA = "1.0.0.0";
const std::string versionB = "2.0.0.0";
const std::string sessionArgument = "--updater-session-identifier=end-to-end";

// What the launcher data folder holds besides the installed components.
const std::set<std::string> workFolders{"logs", "config", "download", "prefetch", "locks"};
// Kill points: the move's every call that changes a file (about a hundred), a spread of the
// download's (most of its calls are writes of downloaded bytes). Each run with the next launch and
// a further update takes a few seconds, so the runs share out over worker threads.
constexpr std::size_t moveKillPoints = 400;
constexpr std::size_t downloadKillPoints = 48;
constexpr std::size_t killWorkers = 6;
// Double faults: the move killed in each of three phases, then the run that finishes it killed at a
// spread of its steps. The phases are found on a coarser spread of the move's steps.
constexpr std::size_t phaseScanKillPoints = 60;
constexpr std::size_t finishingKillPoints = 12;
const std::string migrationRecord = "migration-call.txt";
// What the stand-in launcher was given besides its standard streams: nothing, checked by its own test.
const std::string migrationDescriptors = "migration-descriptors.txt";

std::string contentOf(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every regular file below the folder by relative path, without the top-level entries named.
ComponentFiles filesBelow(const fs::path& folder, const std::set<std::string>& skipped = {})
{
    ComponentFiles files;
    if (!fs::exists(folder)) {
        return files;
    }
    for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator(); ++entry) {
        if (entry.depth() == 0 && skipped.contains(entry->path().filename().string())) {
            entry.disable_recursion_pending();
            continue;
        }
        if (entry->is_regular_file()) {
            files[fs::relative(entry->path(), folder).generic_string()] = contentOf(entry->path());
        }
    }
    return files;
}

ComponentFiles merged(ComponentFiles first, const ComponentFiles& second)
{
    first.insert(second.begin(), second.end());
    return first;
}

// The names of the files given, for failure messages that do not print whole programs.
std::string namesOf(const ComponentFiles& files)
{
    std::vector<std::string> names;
    for (const auto& [path, contents] : files) {
        names.push_back(fmt::format("{} ({} bytes)", path, contents.size()));
    }
    return fmt::format("{}", fmt::join(names, ", "));
}

// The folder roots of a kill test's worker thread, given to the programs it runs only: the
// environment of this process is every thread's.
thread_local std::unique_ptr<test_support::IsolatedFolderRoots> workerRoots;

// The child that Ready starts outlives Ready; this process, a subreaper, becomes its parent, so that
// its end can be waited for (waitForAdoptedDescendants).
class UpdaterEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

    UpdaterEndToEndTest()
    {
        const std::string updaterProgram = contentOf(test_support::loopbackProgramPath(LoopbackProgram::Updater));
        const std::string certificates = contentOf(test_support::testAuthorityPath());
        const std::string launcherProgram = contentOf(ZEL_FAKE_LAUNCHER);
        // Bytes after the end of an executable change its digests, not how it runs.
        m_launcherA = {{"ZELlauncher", launcherProgram}, {"gui/index.html", "page A"}, {"only-in-a.txt", "obsolete"}};
        m_launcherB = {
            {"ZELlauncher", launcherProgram + "version B"}, {"gui/index.html", "page B"}, {"gui/only-in-b.js", "new"}};
        m_updaterA = {{"ZELupdater", updaterProgram}, {"resources/certificates.pem", certificates},
            {"updater-notes.txt", "notes A"}};
        m_updaterB = {{"ZELupdater", updaterProgram + "version B"}, {"resources/certificates.pem", certificates},
            {"updater-notes.txt", "notes B"}};
    }

    void SetUp() override { install(); }

    // Version A as an installation leaves it: the files of both components in the launcher data
    // folder and their records in self-update.ini.
    void install() const
    {
        fs::remove_all(folder());
        const test_support::LoopbackProgramFolder program(LoopbackProgram::Updater, folder().string());
        for (const auto& [path, contents] : merged(m_launcherA, m_updaterA)) {
            fs::create_directories((folder() / path).parent_path());
            std::ofstream(folder() / path, std::ios::binary) << contents;
        }
        fs::permissions(folder() / "ZELlauncher", fs::perms::owner_all, fs::perm_options::add);
        fs::permissions(folder() / "ZELupdater", fs::perms::owner_all, fs::perm_options::add);
        const auto opened = settings::openSettingsFile(QString::fromStdString(recordsPath().string()));
        QSettings& records = *opened;
        for (const auto& [id, files] : {std::pair{launcherId, m_launcherA}, std::pair{updaterId, m_updaterA}}) {
            updater_settings::writeMountPoint(records, id, {"master", versionA});
            std::vector<std::string> paths;
            for (const auto& [path, contents] : files) {
                paths.push_back((folder() / path).string());
            }
            updater_settings::writeComponentFiles(records, id, paths);
        }
    }

    void publishB(const test_support::PublishOptions& launcherOptions = {},
        const test_support::PublishOptions& updaterOptions = {})
    {
        m_updates.publish(launcherId, versionB, m_launcherB, launcherOptions);
        m_updates.publish(updaterId, versionB, m_updaterB, updaterOptions);
    }

    // B prefetched and downloaded as the launcher's background runs leave it: staged for the Move.
    void stageB() const
    {
        ASSERT_EQ(runInstalled("BackgroundPrefetch").code, 0) << log("BackgroundPrefetch");
        ASSERT_EQ(runPrefetched("BackgroundNormal").code, 1) << log("BackgroundNormal");
    }
    // The download and prefetch folders of staged B, kept for restoreStaged.
    [[nodiscard]] fs::path keepStaged() const
    {
        const fs::path kept = m_roots.folder().filePath("staged");
        fs::create_directories(kept);
        for (const auto& name : {"download", "prefetch"}) {
            fs::copy(folder() / name, kept / name, fs::copy_options::recursive);
        }
        return kept;
    }
    // A installed afresh with B staged beside it, from what keepStaged kept.
    void restoreStaged(const fs::path& kept) const
    {
        install();
        for (const auto& name : {"download", "prefetch"}) {
            fs::copy(kept / name, folder() / name, fs::copy_options::recursive);
        }
    }

    // The launcher data folder of the isolated roots.
    [[nodiscard]] fs::path folder() const
    {
        return fs::path(m_dataHome.value_or(roots().root("XDG_DATA_HOME"))) / "Programs" / "Varnholt Zel"
            / "ZELlauncher";
    }
    [[nodiscard]] fs::path recordsPath() const { return folder() / "config" / "self-update.ini"; }
    [[nodiscard]] fs::path downloadFolder() const { return folder() / "download"; }
    [[nodiscard]] fs::path prefetchedFolder() const { return folder() / "prefetch" / updaterId; }

    // The options as the launcher writes them, after the session argument.
    [[nodiscard]] std::vector<std::string> arguments(const std::string& strategy) const
    {
        return {sessionArgument, "/clientUpdatePath=" + folder().string(), "/noElevationRequired",
            "/previousClientVersion=" + versionA, "/redistUpdatePath=" + folder().string(), "/updateClient",
            "/updateRedist", "/updateStrategy=" + strategy};
    }

    // The launcher starts the installed updater for the prefetch and the prefetched copy for the rest.
    ProgramExit runInstalled(const std::string& strategy) const
    {
        return run(folder() / "ZELupdater", arguments(strategy), folder());
    }
    ProgramExit runPrefetched(const std::string& strategy) const
    {
        return run(prefetchedFolder() / "ZELupdater", arguments(strategy), prefetchedFolder());
    }
    // A child as Ready starts it, on its own.
    ProgramExit runChild(const std::string& strategy) const
    {
        return run(prefetchedFolder() / "ZELupdater", childArguments(strategy), prefetchedFolder());
    }
    // Ready, then the end of the child it started and of whatever that one started.
    ProgramExit runReadyAndItsChild() const
    {
        const ProgramExit ready = runPrefetched("Ready");
        if (workerRoots) {
            test_support::waitForAdoptedDescendantsWith(workerMark());
        } else {
            test_support::waitForAdoptedDescendants();
        }
        return ready;
    }
    // A program run on a worker's thread is given the worker's roots.
    static ProgramExit run(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& folder)
    {
        if (!workerRoots) {
            return test_support::runProgram(program.string(), arguments, folder.string());
        }
        test_support::ChildWorld world;
        world.variables = workerRoots->childEnvironment();
        return test_support::runProgramIn(
            program.string(), arguments, folder.string(), world, test_support::childWaitLimit)
            .exit;
    }
    // What tells the programs of this worker, and what they leave running, from the other workers'.
    static std::string workerMark() { return "ZEL_REGISTRY_ROOT=" + workerRoots->root("ZEL_REGISTRY_ROOT"); }

    [[nodiscard]] std::string log(const std::string& strategy) const
    {
        return contentOf(folder() / "logs" / ("ZELupdater-" + strategy + ".log"));
    }

    // The code that the strategy's last run logged as its result.
    [[nodiscard]] std::optional<int> loggedExitCode(const std::string& strategy) const
    {
        const std::string lines = log(strategy);
        const std::string marker = "'" + strategy + "' Updater exited with return code ";
        const auto at = lines.rfind(marker);
        if (at == std::string::npos) {
            return std::nullopt;
        }
        return std::stoi(lines.substr(at + marker.size()));
    }

    [[nodiscard]] ComponentFiles installed() const { return filesBelow(folder(), workFolders); }

    [[nodiscard]] std::string recordedVersion(const std::string& id) const
    {
        const QSettings records(QString::fromStdString(recordsPath().string()), QSettings::IniFormat);
        return records.value(QString::fromStdString("mount-point-" + id + "/version")).toString().toStdString();
    }

    [[nodiscard]] bool hasStateFiles() const
    {
        return fs::exists(downloadFolder() / "version.update.json") || fs::exists(downloadFolder() / "version.update")
            || fs::exists(downloadFolder() / "version.update.in-progress");
    }

    // Backups anywhere in the launcher data folder.
    [[nodiscard]] std::vector<std::string> backups() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder())) {
            if (entry.path().filename().string().ends_with(".old")) {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }

    // Version A in place, as the installation left it, with its records.
    void expectA() const
    {
        ComponentFiles files = installed();
        files.erase(migrationRecord);
        files.erase(migrationDescriptors);
        EXPECT_EQ(files, merged(m_launcherA, m_updaterA)) << namesOf(files);
        EXPECT_EQ(recordedVersion(launcherId), versionA);
        EXPECT_EQ(recordedVersion(updaterId), versionA);
        EXPECT_TRUE(backups().empty()) << fmt::format("{}", fmt::join(backups(), ", "));
    }

    // A kill test's worker thread gets folder roots of its own.
    [[nodiscard]] const test_support::IsolatedFolderRoots& roots() const
    {
        return workerRoots ? *workerRoots : m_roots;
    }
    static void becomeWorker()
    {
        workerRoots
            = std::make_unique<test_support::IsolatedFolderRoots>(test_support::IsolatedFolderRoots::ForChildrenOnly{});
    }
    // The scenario of a worker, whose programs get its roots.
    static test_support::ProgramKillScenario inWorkerWorld(test_support::ProgramKillScenario scenario)
    {
        scenario.environment = workerRoots->childEnvironment();
        return scenario;
    }
    // The kill points shared out over worker threads; then what the workers' programs left running
    // has ended.
    static std::size_t killInWorkers(
        const std::function<test_support::ProgramKillScenario(std::size_t worker)>& scenarioOfWorker,
        std::size_t maximumKillPoints)
    {
        const std::size_t killed
            = test_support::killProgramAtEachSystemCallInWorkers(scenarioOfWorker, maximumKillPoints, killWorkers);
        test_support::waitForAdoptedDescendants();
        return killed;
    }

    [[nodiscard]] std::vector<std::string> recordedFiles(const std::string& id) const
    {
        QSettings records(QString::fromStdString(recordsPath().string()), QSettings::IniFormat);
        std::vector<std::string> paths;
        for (const auto& path : updater_settings::readComponentFiles(records, id)) {
            paths.push_back(fs::relative(path, folder()).generic_string());
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    static std::vector<std::string> pathsOf(const ComponentFiles& files)
    {
        std::vector<std::string> paths;
        for (const auto& [path, contents] : files) {
            paths.push_back(path);
        }
        return paths;
    }

    // Entries in the launcher data folder that neither the version in place nor the programs' own
    // folders account for, and anything in the download folder but staged copies, the state files
    // of a staged update and an empty trash.
    [[nodiscard]] std::vector<std::string> strays(const ComponentFiles& version) const
    {
        std::set<std::string> expected(workFolders.begin(), workFolders.end());
        expected.insert(migrationRecord);
        expected.insert(migrationDescriptors);
        for (const auto& [path, contents] : version) {
            for (fs::path part = path; !part.empty(); part = part.parent_path()) {
                expected.insert(part.generic_string());
            }
        }
        std::vector<std::string> found;
        for (auto entry = fs::recursive_directory_iterator(folder()); entry != fs::recursive_directory_iterator();
             ++entry) {
            const std::string relative = fs::relative(entry->path(), folder()).generic_string();
            if (entry.depth() == 0 && workFolders.contains(relative)) {
                entry.disable_recursion_pending();
            }
            if (!expected.contains(relative)) {
                found.push_back(relative);
            }
        }
        const std::set<std::string> staging{launcherId, updaterId, "version.update.json", "version.update"};
        // None before a first download.
        if (!fs::exists(downloadFolder())) {
            return found;
        }
        for (const auto& entry : fs::directory_iterator(downloadFolder())) {
            const std::string name = entry.path().filename().string();
            if (!staging.contains(name) && !(name == "trash" && fs::is_empty(entry.path()))) {
                found.push_back("download/" + name);
            }
        }
        return found;
    }

    // "A" or "B" when that version is in place as a whole, with records that name it and list
    // exactly its files, and nothing stray beside it; test failures otherwise.
    [[nodiscard]] std::string versionInPlace() const
    {
        ComponentFiles files = installed();
        files.erase(migrationRecord);
        files.erase(migrationDescriptors);
        const bool isB = files == merged(m_launcherB, m_updaterB);
        EXPECT_TRUE(isB || files == merged(m_launcherA, m_updaterA)) << namesOf(files);
        const std::string version = isB ? versionB : versionA;
        EXPECT_EQ(recordedVersion(launcherId), version);
        EXPECT_EQ(recordedVersion(updaterId), version);
        EXPECT_EQ(recordedFiles(launcherId), pathsOf(isB ? m_launcherB : m_launcherA));
        EXPECT_EQ(recordedFiles(updaterId), pathsOf(isB ? m_updaterB : m_updaterA));
        EXPECT_EQ(
            strays(merged(isB ? m_launcherB : m_launcherA, isB ? m_updaterB : m_updaterA)), std::vector<std::string>{});
        return isB ? "B" : "A";
    }

    // What the launcher's next start and quit run: Ready for a staged or interrupted update, which
    // the JSON state file or the marker of a begun move records. A legacy state file alone is what a
    // download killed between its two state files leaves: no background run reported an update,
    // and the next one starts the download over.
    void nextLaunch() const
    {
        if (fs::exists(downloadFolder() / "version.update.json")
            || fs::exists(downloadFolder() / "version.update.in-progress")) {
            EXPECT_EQ(runReadyAndItsChild().code, -27) << log("Ready");
        }
    }

    // A child as Ready starts it: Ready's own options with the strategy replaced.
    [[nodiscard]] std::vector<std::string> childArguments(const std::string& strategy) const
    {
        std::vector<std::string> childArguments = arguments(strategy);
        childArguments.erase(childArguments.begin());
        childArguments.insert(childArguments.begin() + 1, "/disableUpdateMessageBox");
        childArguments.push_back(sessionArgument);
        return childArguments;
    }

    // The launcher's whole chain against what the service serves (B): from A it ends in B; at B
    // the download finds nothing to do, which holds only when the records name B.
    void furtherUpdate() const
    {
        const bool atB = versionInPlace() == "B";
        EXPECT_EQ(runInstalled("BackgroundPrefetch").code, 0) << log("BackgroundPrefetch");
        EXPECT_EQ(runPrefetched("BackgroundNormal").code, atB ? 0 : 1) << log("BackgroundNormal");
        if (!atB) {
            EXPECT_EQ(runReadyAndItsChild().code, -27) << log("Ready");
            EXPECT_EQ(loggedExitCode("Move"), 0) << log("Move");
        }
        EXPECT_FALSE(hasStateFiles());
        EXPECT_EQ(versionInPlace(), "B");
    }

    test_support::IsolatedFolderRoots m_roots;
    // The data folder the programs are given in place of the roots' one, where a test gives one.
    std::optional<std::string> m_dataHome;
    test_support::TestHttpServer m_server;
    const test_support::ScopedEnvironmentVariable m_route = test_support::routeLoopbackProgramsTo(m_server);
    test_support::UpdateServer m_updates{m_server};
    ComponentFiles m_launcherA;
    ComponentFiles m_launcherB;
    ComponentFiles m_updaterA;
    ComponentFiles m_updaterB;
};

TEST_F(UpdaterEndToEndTest, theLauncherChainPrefetchesDownloadsAndMovesVersionBIntoPlace)
{
    publishB();
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");

    // BackgroundPrefetch: the whole updater of B, runnable, beside its signed manifest.
    EXPECT_EQ(runInstalled("BackgroundPrefetch").code, 0);
    EXPECT_NE(log("BackgroundPrefetch").find("Background exit code: 0"), std::string::npos)
        << log("BackgroundPrefetch");
    ComponentFiles prefetched = filesBelow(prefetchedFolder());
    EXPECT_TRUE(prefetched.contains("files-windows.json")) << namesOf(prefetched);
    std::erase_if(prefetched, [](const auto& entry) { return entry.first.starts_with("files-windows.json"); });
    EXPECT_EQ(prefetched, m_updaterB) << namesOf(prefetched);
    expectA();

    // BackgroundNormal: the changed files of both components staged, the state recorded.
    EXPECT_EQ(runPrefetched("BackgroundNormal").code, 1);
    EXPECT_NE(log("BackgroundNormal").find("Background exit code: 1"), std::string::npos) << log("BackgroundNormal");
    EXPECT_EQ(filesBelow(downloadFolder() / launcherId),
        (ComponentFiles{{"ZELlauncher", m_launcherB.at("ZELlauncher")}, {"gui/index.html", "page B"},
            {"gui/only-in-b.js", "new"}}));
    EXPECT_EQ(filesBelow(downloadFolder() / updaterId),
        (ComponentFiles{{"ZELupdater", m_updaterB.at("ZELupdater")}, {"updater-notes.txt", "notes B"}}));
    EXPECT_NE(contentOf(downloadFolder() / "version.update.json").find(R"("state": "Downloaded")"), std::string::npos);
    expectA();

    // Ready, as the quitting launcher runs it: it starts the prefetched copy with Move.
    EXPECT_EQ(runReadyAndItsChild().code, -27);
    EXPECT_NE(log("Ready").find("Ready strategy determined that the update strategy 'Move' should proceed."),
        std::string::npos)
        << log("Ready");
    EXPECT_EQ(loggedExitCode("Move"), 0) << log("Move");
    EXPECT_NE(log("Move").find("The data migration was successful."), std::string::npos) << log("Move");
    EXPECT_NE(log("Move").find("Deleting file '" + (folder() / "only-in-a.txt").string() + "'."), std::string::npos)
        << log("Move");

    ComponentFiles files = installed();
    EXPECT_EQ(contentOf(folder() / migrationRecord),
        "--launcher-migrate-data-from=" + versionA + "\n" + folder().string() + "\n");
    files.erase(migrationRecord);
    files.erase(migrationDescriptors);
    EXPECT_EQ(files, merged(m_launcherB, m_updaterB)) << namesOf(files);
    EXPECT_TRUE(backups().empty()) << fmt::format("{}", fmt::join(backups(), ", "));
    EXPECT_EQ(filesBelow(downloadFolder()), ComponentFiles{}) << "no staged file, state file or move record";
    EXPECT_FALSE(fs::exists(downloadFolder() / launcherId));
    EXPECT_FALSE(fs::exists(downloadFolder() / updaterId));
    EXPECT_EQ(recordedVersion(launcherId), versionB);
    EXPECT_EQ(recordedVersion(updaterId), versionB);
}

// A manifest may write its paths with backslashes and double a separator: each still names one file
// of the install folder, so the update goes as with forward slashes, whose row stays as it was.
TEST_F(UpdaterEndToEndTest, pathsWrittenWithBackslashesOrADoubledSeparatorUpdateAsWithSlashes)
{
    // For the doubled separator, a file in a folder that A does not have.
    m_launcherB.emplace("newgui/b.js", "in a folder of its own");
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    struct Spelling {
        std::string name;
        std::map<std::string, std::string> launcherPaths;
        std::map<std::string, std::string> updaterPaths;
    };
    const std::vector<Spelling> spellings{
        {"forward slashes", {}, {}},
        {"backslashes and a doubled separator",
            {{"gui/index.html", "gui\\index.html"}, {"gui/only-in-b.js", "gui\\only-in-b.js"},
                {"newgui/b.js", "newgui//b.js"}},
            {{"resources/certificates.pem", "resources\\certificates.pem"}}},
    };
    const std::string certificates = "resources/certificates.pem";
    for (const Spelling& spelling : spellings) {
        SCOPED_TRACE(spelling.name);
        m_server.reset();
        install();
        publishB({.writtenPaths = spelling.launcherPaths}, {.writtenPaths = spelling.updaterPaths});

        // The chain installs B whole; the certificates, the same in A and B, are found current.
        ASSERT_NO_FATAL_FAILURE(stageB());
        EXPECT_NE(
            log("BackgroundNormal").find("File up to date: " + (folder() / certificates).string()), std::string::npos)
            << log("BackgroundNormal");
        EXPECT_TRUE(
            m_server.requestsTo(test_support::UpdateServer::archivePath(updaterId, versionB, certificates)).empty());
        // Each row keeps its own staged B.
        fs::remove_all(m_roots.folder().filePath("staged"));
        const fs::path staged = keepStaged();
        EXPECT_EQ(runReadyAndItsChild().code, -27) << log("Ready");
        EXPECT_EQ(loggedExitCode("Move"), 0) << log("Move");
        EXPECT_EQ(versionInPlace(), "B");

        // The next run, every file checked, finds every file of B current and downloads nothing.
        fs::remove_all(folder() / "logs");
        std::vector<std::string> forced = arguments("BackgroundNormal");
        forced.push_back("/forceUpdate");
        EXPECT_EQ(
            test_support::runProgram((prefetchedFolder() / "ZELupdater").string(), forced, prefetchedFolder().string())
                .code,
            0)
            << log("BackgroundNormal");
        for (const auto& [path, contents] : merged(m_launcherB, m_updaterB)) {
            EXPECT_NE(log("BackgroundNormal").find("File up to date: " + (folder() / path).string()), std::string::npos)
                << path;
        }
        EXPECT_EQ(log("BackgroundNormal").find("Scheduling download for file"), std::string::npos)
            << log("BackgroundNormal");
        EXPECT_EQ(versionInPlace(), "B");

        // A move killed just after its first backup; the Rollback that Ready then starts ends in A.
        const test_support::ProgramKillScenario move{[&] { restoreStaged(staged); },
            (prefetchedFolder() / "ZELupdater").string(), childArguments("Move"), prefetchedFolder().string(), {}};
        // The first kill point of the move that leaves a backup, found by halving: every later one
        // leaves a backup, the commit or the records of B, and so does a run to the end. Threads
        // may shift the count a little: its neighbours too.
        const auto committed = [&] { return fs::exists(downloadFolder() / "move-commit.json"); };
        const auto killedPastFirstBackup = [&](std::size_t killAt) {
            return !test_support::killProgramOnceAt(move, killAt) || !backups().empty() || committed()
                || recordedVersion(launcherId) == versionB;
        };
        std::size_t before = 0;
        std::size_t after = 1;
        while (!killedPastFirstBackup(after)) {
            before = after;
            after *= 2;
        }
        while (after - before > 1) {
            const std::size_t middle = before + (after - before) / 2;
            (killedPastFirstBackup(middle) ? after : before) = middle;
        }
        bool atFirstBackup = false;
        for (const std::size_t killAt : {after, after + 1, after - 1, after + 2}) {
            atFirstBackup = test_support::killProgramOnceAt(move, killAt) && backups().size() == 1 && !committed();
            if (atFirstBackup) {
                break;
            }
        }
        ASSERT_TRUE(atFirstBackup) << "no kill of the move near " << after << " left one backup";
        // Killed just after its first backup, the move is undone by the Rollback that Ready starts.
        EXPECT_EQ(runChild("Rollback").code, 0) << log("Rollback");
        EXPECT_EQ(versionInPlace(), "A");

        // A move committed whose records could not be written is finished by the next Rollback: its
        // commit names the new folder as its move record does.
        move.prepare();
        const test_support::ChildWorld readOnlyRecords{{}, {}, {recordsPath().parent_path().string()}};
        EXPECT_EQ(test_support::runProgramIn((prefetchedFolder() / "ZELupdater").string(), childArguments("Move"),
                      prefetchedFolder().string(), readOnlyRecords, test_support::childWaitLimit)
                      .exit.code,
            -21)
            << log("Move");
        ASSERT_TRUE(committed());
        EXPECT_EQ(runChild("Rollback").code, 0) << log("Rollback");
        EXPECT_NE(log("Rollback").find("Finishing the move that an earlier run committed."), std::string::npos)
            << log("Rollback");
        EXPECT_EQ(versionInPlace(), "B");
    }
}

// A manifest path names a file: one written as a folder, or a file named twice in two spellings,
// refuses the manifest when it is read. The updater's manifest is read first, by the prefetch; the
// launcher's by the download. Nothing of the refused version is fetched, staged or moved, A stays
// whole, the format's report is the only one, and B lands once it is served as it should be.
TEST_F(UpdaterEndToEndTest, aManifestThatNamesItsFilesBadlyIsRefusedBeforeAnythingIsFetched)
{
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    const std::string certificates = "resources/certificates.pem";
    struct Case {
        std::string description;
        test_support::PublishOptions launcherOptions;
        test_support::PublishOptions updaterOptions;
        int prefetchCode = 0;
    };
    const std::vector<Case> cases{
        {"a launcher path ending in '/'", {.writtenPaths = {{"gui/index.html", "gui/index.html/"}}}, {}},
        {"a launcher path ending in '\\'", {.writtenPaths = {{"gui/index.html", "gui\\index.html\\"}}}, {}},
        {"a launcher file named twice", {.secondEntries = {{"gui/only-in-b.js", "gui\\only-in-b.js"}}}, {}},
        {"the certificates' path ending in '/'", {}, {.writtenPaths = {{certificates, certificates + "/"}}}, -19},
        {"the certificates' path ending in both separators", {},
            {.writtenPaths = {{certificates, "resources\\certificates.pem\\/"}}}, -19},
        {"the certificates named twice", {}, {.secondEntries = {{certificates, "resources//certificates.pem"}}}, -19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        m_server.reset();
        install();
        publishB(c.launcherOptions, c.updaterOptions);

        EXPECT_EQ(runInstalled("BackgroundPrefetch").code, c.prefetchCode) << log("BackgroundPrefetch");
        std::string refusing = "BackgroundPrefetch";
        std::size_t fetchedBefore = 0;
        if (c.prefetchCode == 0) {
            fetchedBefore = m_server.requests().size();
            refusing = "BackgroundNormal";
            EXPECT_EQ(runPrefetched(refusing).code, -19) << log(refusing);
        } else {
            EXPECT_FALSE(fs::exists(prefetchedFolder())) << namesOf(filesBelow(prefetchedFolder()));
        }
        EXPECT_NE(log(refusing).find("Updater failed parsing metadata for manifest"), std::string::npos)
            << log(refusing);
        const auto requests = m_server.requests();
        std::size_t reports = 0;
        for (std::size_t index = 0; index < requests.size(); ++index) {
            const auto& request = requests[index];
            EXPECT_FALSE(index >= fetchedBefore && request.path.starts_with("/files/")) << request.path;
            if (request.method == "POST") {
                ++reports;
                EXPECT_NE(request.body.find("self_update_parsing_error"), std::string::npos) << request.body;
            }
        }
        EXPECT_EQ(reports, 1U);
        EXPECT_FALSE(hasStateFiles());
        EXPECT_FALSE(fs::exists(downloadFolder() / launcherId));
        expectA();

        publishB();
        furtherUpdate();
        fs::remove_all(folder() / "logs");
    }
}

// Records written before the separators of manifest paths were unified name A's files with '\\' or
// a doubled separator. B, which lacks some of them, removes those as it removes the ones recorded
// with '/', and the folders they leave empty.
TEST_F(UpdaterEndToEndTest, filesOfAThatRecordsNameWithBackslashesGoWhenBIsInstalled)
{
    m_launcherA.emplace("gui/old/only-in-a.css", "old style");
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    const auto withSeparator = [](const std::string& separator) {
        return [separator](const std::string& path) {
            std::string written;
            for (const char character : path) {
                written += character == '/' ? separator : std::string(1, character);
            }
            return written;
        };
    };
    const std::vector<std::pair<std::string, std::function<std::string(const std::string&)>>> spellings{
        {"backslashes", withSeparator("\\")},
        {"doubled separators and a dot", withSeparator("//./")},
        {"both separators", withSeparator("\\/")},
    };
    for (const auto& [name, spell] : spellings) {
        SCOPED_TRACE(name);
        m_server.reset();
        install();
        {
            QSettings records(QString::fromStdString(recordsPath().string()), QSettings::IniFormat);
            records.setIniCodec("UTF-8");
            for (const auto& [id, files] : {std::pair{launcherId, m_launcherA}, std::pair{updaterId, m_updaterA}}) {
                std::vector<std::string> paths;
                for (const auto& [path, contents] : files) {
                    paths.push_back(folder().string() + "/" + spell(path));
                }
                updater_settings::writeComponentFiles(records, id, paths);
            }
        }
        publishB();

        ASSERT_NO_FATAL_FAILURE(stageB());
        EXPECT_EQ(runReadyAndItsChild().code, -27) << log("Ready");
        EXPECT_EQ(loggedExitCode("Move"), 0) << log("Move");
        for (const std::string gone : {"only-in-a.txt", "gui/old/only-in-a.css"}) {
            EXPECT_NE(log("Move").find("Deleting file '" + (folder() / gone).string() + "'."), std::string::npos)
                << log("Move");
        }
        EXPECT_EQ(versionInPlace(), "B");
        fs::remove_all(folder() / "logs");
    }
}

// A caller may start the updater with a soft descriptor limit below the hard one. Each updater
// raises its own; what it starts gets the one it was started with: the Move that Ready starts, and
// the data migration that the Move starts.
TEST_F(UpdaterEndToEndTest, whatTheUpdaterStartsGetsTheSoftDescriptorLimitItWasStartedWith)
{
    publishB();
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    stageB();
    const std::string limitRecord = m_roots.folder().filePath("migration-descriptor-limit");
    const test_support::ScopedEnvironmentVariable recorded(test_support::descriptorLimitRecordVariable, limitRecord);
    test_support::ChildLimits limits;
    const std::uint64_t soft = test_support::softDescriptorLimitBelowTheHardOne();
    limits.softResources = {{RLIMIT_NOFILE, soft}};

    const test_support::BoundedRun ready = test_support::runProgramIn((prefetchedFolder() / "ZELupdater").string(),
        arguments("Ready"), prefetchedFolder().string(), {}, test_support::childWaitLimit, limits);
    test_support::waitForAdoptedDescendants();
    EXPECT_EQ(ready.exit.code, -27) << log("Ready") << ready.standardError;
    EXPECT_EQ(loggedExitCode("Move"), 0) << log("Move");
    EXPECT_EQ(test_support::softDescriptorLimitRecords(limitRecord), std::vector<std::string>{std::to_string(soft)});
}

// A caller may block SIGCHLD, or every signal, before it starts the updater, or ignore SIGCHLD, and
// both survive the exec: the Move would never hear that the data migration's launcher ended (or,
// with the launcher reaped by the system, take its end for a crash) and undo the whole update. It
// hears the end, and puts B in place as when nothing is blocked or ignored.
TEST_F(UpdaterEndToEndTest, aMoveStartedWithSignalsBlockedOrIgnoredSeesTheDataMigrationEndAndPutsBInPlace)
{
    publishB();
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    stageB();
    const fs::path staged = keepStaged();
    struct Case {
        std::string name;
        std::vector<int> blocked;
        std::vector<int> ignored;
    };
    for (const Case& each : {Case{"SIGCHLD blocked", {SIGCHLD}, {}},
             Case{"every signal blocked", test_support::everySignal(), {}}, Case{"SIGCHLD ignored", {}, {SIGCHLD}}}) {
        SCOPED_TRACE(each.name);
        restoreStaged(staged);
        test_support::ChildWorld world;
        world.blockedSignals = each.blocked;
        world.ignoredSignals = each.ignored;
        const test_support::BoundedRun move = test_support::runProgramIn((prefetchedFolder() / "ZELupdater").string(),
            childArguments("Move"), prefetchedFolder().string(), world, test_support::childWaitLimit);
        EXPECT_EQ(move.exit.code, 0) << log("Move") << move.standardError;
        EXPECT_NE(log("Move").find("The data migration was successful."), std::string::npos) << log("Move");
        EXPECT_EQ(versionInPlace(), "B");
    }
}

TEST_F(UpdaterEndToEndTest, aFailedUpdateLeavesVersionAInPlace)
{
    struct Case {
        std::string description;
        test_support::PublishOptions launcherOptions;
        test_support::PublishOptions updaterOptions;
        // Failures the launcher program's archive is answered with before it is served.
        int failedDownloads = 0;
        // Applied between the download and the Ready run.
        std::function<void(const fs::path& downloadFolder)> tamper;
        std::string migration = "exit0";
        int normalCode = 1;
        // None when the download failed and the launcher would not run Ready.
        std::optional<int> readyCode;
        // None when Ready started nothing.
        std::optional<int> moveCode;
        bool updated = false;
        // In the log of the last strategy that ran.
        std::string logged;
    };
    const std::vector<Case> cases{
        {"a launcher file fails its SHA-256 after others moved", {{"gui/only-in-b.js"}}, {}, 0, {}, "exit0", 1, -27,
            -47, false,
            "File '" + (downloadFolder() / launcherId / "gui/only-in-b.js").string() + "' failed verification."},
        {"the prefetched updater does not match its manifest", {}, {{"updater-notes.txt"}}, 0, {}, "exit0", 1, -16,
            std::nullopt, false, "does not match its signed manifest; it is not started."},
        {"a staged file altered before the move", {}, {}, 0,
            [](const fs::path& staged) { std::ofstream(staged / launcherId / "gui/index.html") << "altered"; }, "exit0",
            1, -27, -19, false, "needs to be downloaded. Aborting."},
        {"the data migration fails", {}, {}, 0, {}, "exit1", 1, -27, -53, false, "Data migration returned error: 1."},
        {"a download fails twice, then is served", {}, {}, 2, {}, "exit0", 1, -27, 0, true,
            "The data migration was successful."},
        {"a download fails three times", {}, {}, 3, {}, "exit0", -20, std::nullopt, std::nullopt, false,
            "Download failure count exceeded for file 'ZELlauncher'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        m_server.reset();
        install();
        publishB(c.launcherOptions, c.updaterOptions);
        const std::string archive = test_support::UpdateServer::archivePath(launcherId, versionB, "ZELlauncher");
        if (c.failedDownloads > 0) {
            std::vector<ScriptedReply> replies(
                static_cast<std::size_t>(c.failedDownloads), ScriptedReply::ofStatus(404));
            replies.push_back(ScriptedReply::ok(test_support::zipOf({{"ZELlauncher", m_launcherB.at("ZELlauncher")}})));
            m_server.script("GET", archive, replies);
        }
        const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", c.migration);

        ASSERT_EQ(runInstalled("BackgroundPrefetch").code, 0) << log("BackgroundPrefetch");
        ASSERT_EQ(runPrefetched("BackgroundNormal").code, c.normalCode) << log("BackgroundNormal");
        EXPECT_EQ(m_server.requestsTo(archive).size(), static_cast<std::size_t>(std::min(c.failedDownloads + 1, 3)));
        if (c.tamper) {
            c.tamper(downloadFolder());
        }
        std::string lastLog;
        if (c.readyCode.has_value()) {
            EXPECT_EQ(runReadyAndItsChild().code, c.readyCode) << log("Ready");
            lastLog = log("Ready");
        } else {
            EXPECT_FALSE(hasStateFiles());
            lastLog = log("BackgroundNormal");
        }
        if (c.moveCode.has_value()) {
            EXPECT_EQ(loggedExitCode("Move"), c.moveCode) << log("Move");
            lastLog = log("Move");
        } else {
            EXPECT_FALSE(fs::exists(folder() / "logs" / "ZELupdater-Move.log"));
        }
        EXPECT_NE(lastLog.find(c.logged), std::string::npos) << lastLog;
        if (c.updated) {
            ComponentFiles files = installed();
            files.erase(migrationRecord);
            files.erase(migrationDescriptors);
            EXPECT_EQ(files, merged(m_launcherB, m_updaterB)) << namesOf(files);
            EXPECT_EQ(recordedVersion(launcherId), versionB);
        } else {
            expectA();
        }
        fs::remove_all(folder() / "logs");
    }
}

// The launcher alone updated while a file of the updater, whose version stays, is not as its
// version has it: the download brings that file back in line beside the launcher's, so that the
// move finds every file in place and the update lands; the next launch finds nothing to do.
TEST_F(UpdaterEndToEndTest, theLauncherAloneUpdatesWhateverStateAFileOfTheUnchangedUpdaterIsIn)
{
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    const fs::path notes = folder() / "updater-notes.txt";
    const fs::path certificates = folder() / "resources/certificates.pem";
    struct Case {
        std::string description;
        std::function<void()> damage;
        // The installed updater needs its certificates to prefetch: they go once it has.
        bool afterPrefetch = false;
    };
    const std::vector<Case> cases{
        {"edited", [&] { std::ofstream(notes, std::ios::binary | std::ios::trunc) << "my own notes"; }},
        {"missing", [&] { fs::remove(notes); }},
        {"another version's", [&] { std::ofstream(notes, std::ios::binary | std::ios::trunc) << "notes B"; }},
        {"its certificates removed", [&] { fs::remove(certificates); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        m_server.reset();
        install();
        fs::remove_all(folder() / "logs");
        m_updates.publish(launcherId, versionB, m_launcherB);
        m_updates.publish(updaterId, versionA, m_updaterA);
        if (!c.afterPrefetch) {
            c.damage();
        }
        ASSERT_EQ(runInstalled("BackgroundPrefetch").code, 0) << log("BackgroundPrefetch");
        if (c.afterPrefetch) {
            c.damage();
        }

        EXPECT_EQ(runPrefetched("BackgroundNormal").code, 1) << log("BackgroundNormal");
        EXPECT_EQ(runReadyAndItsChild().code, -27) << log("Ready");
        EXPECT_EQ(loggedExitCode("Move"), 0) << log("Move");

        const ComponentFiles expected = merged(m_launcherB, m_updaterA);
        ComponentFiles files = installed();
        files.erase(migrationRecord);
        files.erase(migrationDescriptors);
        EXPECT_EQ(files, expected) << namesOf(files);
        EXPECT_EQ(recordedVersion(launcherId), versionB);
        EXPECT_EQ(recordedVersion(updaterId), versionA);
        EXPECT_EQ(recordedFiles(launcherId), pathsOf(m_launcherB));
        EXPECT_EQ(recordedFiles(updaterId), pathsOf(m_updaterA));
        EXPECT_EQ(strays(expected), std::vector<std::string>{});
        EXPECT_FALSE(hasStateFiles());

        // The next launch: the installed updater prefetches, and the download finds nothing to do.
        EXPECT_EQ(runInstalled("BackgroundPrefetch").code, 0) << log("BackgroundPrefetch");
        EXPECT_EQ(runPrefetched("BackgroundNormal").code, 0) << log("BackgroundNormal");
        EXPECT_FALSE(hasStateFiles());
    }
}

TEST_F(UpdaterEndToEndTest, recordsThatDoNotParseAreSetAsideAndTheUpdatesGoOn)
{
    publishB();
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    const std::string garbage("\x01\xff\xfe[\0\0\xc3garbage\n[x\n=\n\0\x01", 22);
    const auto damageRecords = [&] { std::ofstream(recordsPath(), std::ios::binary | std::ios::trunc) << garbage; };
    const fs::path damagedCopy = recordsPath().string() + ".damaged";

    // B staged, then the records damaged: the move goes on as from empty records. A's own file,
    // which no record names any more, is left where it is.
    ASSERT_NO_FATAL_FAILURE(stageB());
    damageRecords();
    nextLaunch();
    EXPECT_EQ(loggedExitCode("Move"), 0) << log("Move");
    EXPECT_FALSE(hasStateFiles());
    EXPECT_EQ(contentOf(damagedCopy), garbage);
    EXPECT_EQ(recordedVersion(launcherId), versionB);
    EXPECT_EQ(recordedFiles(updaterId), pathsOf(m_updaterB));
    EXPECT_EQ(strays(merged(m_launcherB, m_updaterB)), std::vector<std::string>{"only-in-a.txt"});
    fs::remove(folder() / "only-in-a.txt");

    // At B, the records damaged again: the next background run finds every file current and writes
    // the records anew.
    damageRecords();
    EXPECT_EQ(runPrefetched("BackgroundNormal").code, 0) << log("BackgroundNormal");
    EXPECT_EQ(versionInPlace(), "B");
    furtherUpdate();
}

// The records written on a nearly full disk: the configuration folder on a small file system with
// a few bytes or pages free, around what a write of the records takes (its lock and its new copy). The Move,
// and the next background run that finishes a move whose records could not be written, either
// answer 0 with records that name B or fail with the records as they were, byte for byte; never a
// shorter file with 0. The next launch with room finishes the move.
TEST_F(UpdaterEndToEndTest, recordsOnANearlyFullDiskAreWrittenWholeOrLeftAsTheyWere)
{
    if (!test_support::canMountFullFileSystems()) {
        GTEST_SKIP() << "this machine lets no process mount a file system";
    }
    publishB();
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    ASSERT_NO_FATAL_FAILURE(stageB());
    const fs::path staged = keepStaged();
    const std::string config = recordsPath().parent_path().string();
    const std::string updater = (prefetchedFolder() / "ZELupdater").string();
    // 0 when the records name B, the run's failure code when they are as they were, else nothing.
    const auto outcome = [&](const ProgramExit& run, const std::string& before) -> std::optional<int> {
        if (run.code == 0 && recordedVersion(launcherId) == versionB
            && recordedFiles(launcherId) == pathsOf(m_launcherB) && recordedFiles(updaterId) == pathsOf(m_updaterB)) {
            return 0;
        }
        if (run.code.has_value() && *run.code != 0 && contentOf(recordsPath()) == before) {
            return run.code;
        }
        return std::nullopt;
    };
    std::set<int> moves;
    std::set<int> finishings;
    // A few bytes free let the lock be made and refuse the new copy; a page or more, some of it.
    for (const std::uint64_t bytes : {0U, 1024U, 2048U, 3072U, 4096U, 8192U, 12288U, 16384U}) {
        SCOPED_TRACE(fmt::format("{} bytes free", bytes));
        const test_support::SmallFolder nearlyFull{config, bytes};

        restoreStaged(staged);
        std::string before = contentOf(recordsPath());
        const auto move = outcome(test_support::runProgramOnSmallFolder(
                                      updater, childArguments("Move"), prefetchedFolder().string(), nearlyFull),
            before);
        ASSERT_TRUE(move.has_value()) << log("Move");
        moves.insert(*move);
        nextLaunch();
        EXPECT_EQ(versionInPlace(), "B");

        // A move committed whose records could not be written, then the background run.
        restoreStaged(staged);
        ASSERT_EQ(test_support::runProgramOnSmallFolder(
                      updater, childArguments("Move"), prefetchedFolder().string(), {config, 0})
                      .code,
            -21)
            << log("Move");
        before = contentOf(recordsPath());
        const auto finishing = outcome(test_support::runProgramOnSmallFolder(updater, arguments("BackgroundNormal"),
                                           prefetchedFolder().string(), nearlyFull),
            before);
        ASSERT_TRUE(finishing.has_value()) << log("BackgroundNormal");
        finishings.insert(*finishing);
        nextLaunch();
        EXPECT_EQ(versionInPlace(), "B");
    }
    EXPECT_EQ(moves, (std::set<int>{-21, 0})) << "the sizes reach from records that cannot be written to whole ones";
    EXPECT_EQ(finishings, (std::set<int>{-21, 0}));
}

// The pages of 4096 bytes that the staged files in the download folder take, without the state files.
std::uint64_t stagedPages(const fs::path& download)
{
    std::uint64_t pages = 0;
    for (const auto& entry : fs::recursive_directory_iterator(download)) {
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with("version.update")) {
            pages += (entry.file_size() + 4095) / 4096;
        }
    }
    return pages;
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The download on a nearly full disk: the download folder on a small file system with room for the
// staged files of B and a page less or a few more, where the legacy state file (with its new copy)
// and the JSON one take a page each. Each run stages B with both state files (1) or fails as a
// download does (-20), with the system's reason and no state file or copy of one left; the sizes
// reach from files that do not fit through each state file's write to a whole download.
TEST_F(UpdaterEndToEndTest, aDownloadOnANearlyFullDiskStagesBOrFailsWithItsCodeAndLeavesNoStateFile)
{
    if (!test_support::canMountFullFileSystems()) {
        GTEST_SKIP() << "this machine lets no process mount a file system";
    }
    publishB();
    ASSERT_NO_FATAL_FAILURE(stageB());
    const std::uint64_t staged = stagedPages(downloadFolder());
    const std::string legacyCopy = (downloadFolder() / "version.update.new").string();
    const std::string updater = (prefetchedFolder() / "ZELupdater").string();
    std::set<int> codes;
    std::set<std::string> failedWrites;
    for (std::uint64_t pages = staged - 1; pages <= staged + 3; ++pages) {
        SCOPED_TRACE(fmt::format("{} pages free, {} staged", pages, staged));
        fs::remove_all(downloadFolder());
        fs::create_directories(downloadFolder());
        const std::size_t logged = log("BackgroundNormal").size();
        // The download empties its folder first: the filler sits outside it.
        const ProgramExit run
            = test_support::runProgramOnSmallFolder(updater, arguments("BackgroundNormal"), prefetchedFolder().string(),
                {downloadFolder().string(), pages * 4096, test_support::FillerPlace::OutsideTheFolder});
        const std::string said = log("BackgroundNormal").substr(logged);
        ASSERT_TRUE(run.code == 1 || run.code == -20) << run.code.value_or(run.signal) << "\n" << said;
        codes.insert(*run.code);
        EXPECT_EQ(said.find("[Fatal]"), std::string::npos) << said;
        if (run.code == 1) {
            EXPECT_TRUE(fs::exists(downloadFolder() / "version.update.json"));
            EXPECT_TRUE(fs::exists(downloadFolder() / "version.update"));
        } else {
            EXPECT_NE(lowerCase(said).find("no space left on device"), std::string::npos) << said;
            EXPECT_FALSE(hasStateFiles());
        }
        if (said.find("Could not write to file '" + legacyCopy + "': No space left on device.") != std::string::npos) {
            failedWrites.insert("legacy");
        }
        if (said.find("Failed to write JSON to file '" + (downloadFolder() / "version.update.json").string())
            != std::string::npos) {
            failedWrites.insert("JSON");
        }
        // No copy of a state file stays: the download folder holds nothing stray.
        EXPECT_EQ(versionInPlace(), "A");
    }
    EXPECT_EQ(codes, (std::set<int>{-20, 1}));
    EXPECT_EQ(failedWrites, (std::set<std::string>{"JSON", "legacy"}));
}

// A new run of the test program that refuses hard links to itself and what it starts, then runs the
// program (arguments: the working folder, the program and its arguments) and ends with its code.
const test_support::ProgramEntry withoutHardLinks{
    "run a program where hard links are refused", [](const test_support::EntryArguments& arguments) {
        if (!test_support::refuseHardLinks()) {
            return 125;
        }
        const ProgramExit exit = test_support::runProgram(
            arguments.at(1), std::vector<std::string>(arguments.begin() + 2, arguments.end()), arguments.at(0));
        return exit.code.value_or(124) & 0xff;
    }};

// Where the install folder's file system refuses hard links (FAT, exFAT, some FUSE mounts), the
// Move writes its records as anywhere else.
TEST_F(UpdaterEndToEndTest, aMoveWhereHardLinksAreRefusedEndsZeroWithTrueRecords)
{
    publishB();
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    ASSERT_NO_FATAL_FAILURE(stageB());
    std::vector<std::string> arguments{prefetchedFolder().string(), (prefetchedFolder() / "ZELupdater").string()};
    for (const std::string& argument : childArguments("Move")) {
        arguments.push_back(argument);
    }
    const test_support::EntryRun move = test_support::runEntry("run a program where hard links are refused", arguments);
    EXPECT_EQ(move.exitCode(), 0) << move.standardError << log("Move");
    EXPECT_EQ(versionInPlace(), "B");
    EXPECT_FALSE(hasStateFiles());
    furtherUpdate();
}

// An install folder whose path holds characters outside the basic plane is updated like any other,
// and the next launch finds nothing to do.
TEST_F(UpdaterEndToEndTest, anInstallFolderOutsideTheBasicPlaneIsUpdatedAndSettles)
{
    m_dataHome = roots().root("XDG_DATA_HOME") + "/\xf0\x9f\x98\x80 \xf0\xa0\xae\xb7";
    const test_support::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", *m_dataHome);
    install();
    publishB();
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    ASSERT_NO_FATAL_FAILURE(stageB());
    EXPECT_EQ(runReadyAndItsChild().code, -27) << log("Ready");
    EXPECT_EQ(loggedExitCode("Move"), 0) << log("Move");
    EXPECT_EQ(versionInPlace(), "B");
    EXPECT_FALSE(hasStateFiles());
    furtherUpdate();
}

TEST_F(UpdaterEndToEndTest, aMoveWhoseDownloadFolderIsAFileNamesItAndClaimsNoMetadataFailure)
{
    publishB();
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    ASSERT_NO_FATAL_FAILURE(stageB());
    fs::remove_all(downloadFolder());
    std::ofstream(downloadFolder()) << "not a folder";

    const ProgramExit move = runPrefetched("Move");
    test_support::waitForAdoptedDescendants();
    EXPECT_EQ(move.code, -21) << log("Move");
    EXPECT_NE(
        log("Move").find("The download folder '" + downloadFolder().string() + "' cannot be used. Not a directory"),
        std::string::npos)
        << log("Move");
    EXPECT_EQ(log("Move").find("could not download update metadata"), std::string::npos) << log("Move");
    EXPECT_EQ(contentOf(downloadFolder()), "not a folder");
    expectA();
}

// The Move that Ready started holds the updater's lock while it moves; a second one started then
// (by hand, say) stops before it reads, checks or removes anything of the staged update.
TEST_F(UpdaterEndToEndTest, aSecondMoveBesideARunningOneEndsAlreadyRunningAndTouchesNothing)
{
    publishB();
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    ASSERT_NO_FATAL_FAILURE(stageB());
    // The running Move's hold on the lock, taken here as the updater takes it.
    single_instance::ApplicationInstance runningMove((folder() / "locks").string(),
        {fundamentals::Optional<std::string>("Local\\ZEL_LAUNCHER_UPDATER_SINGLE_INSTANCE_MUTEX"),
            fundamentals::Optional<std::string>("ZELupdater"), {}, {}});
    auto held = runningMove.acquire();
    const ComponentFiles before = filesBelow(folder(), {"logs"});
    const std::size_t requestsBefore = m_server.requests().size();

    const ProgramExit second = runPrefetched("Move");
    test_support::waitForAdoptedDescendants();
    EXPECT_EQ(second.code, -17) << log("Move");
    EXPECT_NE(log("Move").find("Could not lock process. Assuming another Updater is running."), std::string::npos)
        << log("Move");
    EXPECT_EQ(log("Move").find("Scheduling update for component"), std::string::npos) << log("Move");
    EXPECT_EQ(m_server.requests().size(), requestsBefore) << "no manifest is fetched to check the staged files";
    const ComponentFiles after = filesBelow(folder(), {"logs"});
    EXPECT_EQ(after, before) << namesOf(after);
    expectA();

    // Once the running one is gone, the staged update is moved in as it was left.
    held.value().release();
    runningMove.releaseMutexes();
    EXPECT_EQ(runReadyAndItsChild().code, -27) << log("Ready");
    EXPECT_EQ(loggedExitCode("Move"), 0) << log("Move");
    EXPECT_EQ(versionInPlace(), "B");
}

TEST_F(UpdaterEndToEndTest, aMoveKilledAtAnyStepEndsWhollyOldOrWhollyNewAtTheNextLaunch)
{
    publishB();
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    ASSERT_NO_FATAL_FAILURE(stageB());
    const fs::path staged = keepStaged();

    const auto scenarioOfWorker = [&](std::size_t) {
        becomeWorker();
        const std::vector<std::string> moveArguments = childArguments("Move");
        return inWorkerWorld({[&] { restoreStaged(staged); }, (prefetchedFolder() / "ZELupdater").string(),
            moveArguments, prefetchedFolder().string(),
            [&](const test_support::KillRun& run) {
                if (run.completed()) {
                    EXPECT_EQ(loggedExitCode("Move"), 0) << log("Move");
                }
                nextLaunch();
                EXPECT_FALSE(hasStateFiles());
                (void)versionInPlace();
                furtherUpdate();
            }});
    };
    EXPECT_GT(killInWorkers(scenarioOfWorker, moveKillPoints), 20U);
}

TEST_F(UpdaterEndToEndTest, aDownloadKilledAtAnyStepLeavesVersionAAndTheNextRunCleansUp)
{
    publishB();
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    ASSERT_EQ(runInstalled("BackgroundPrefetch").code, 0) << log("BackgroundPrefetch");
    const fs::path snapshot = m_roots.folder().filePath("prefetched");
    fs::copy(folder() / "prefetch", snapshot, fs::copy_options::recursive);

    const auto scenarioOfWorker = [&](std::size_t) {
        becomeWorker();
        return inWorkerWorld({[&] {
                                  install();
                                  fs::copy(snapshot, folder() / "prefetch", fs::copy_options::recursive);
                              },
            (prefetchedFolder() / "ZELupdater").string(), arguments("BackgroundNormal"), prefetchedFolder().string(),
            [&](const test_support::KillRun&) {
                ComponentFiles files = installed();
                EXPECT_EQ(files, merged(m_launcherA, m_updaterA)) << namesOf(files);
                // The next background run stages B again from scratch; Ready then moves it in.
                EXPECT_EQ(runPrefetched("BackgroundNormal").code, 1) << log("BackgroundNormal");
                EXPECT_EQ(strays(merged(m_launcherA, m_updaterA)), std::vector<std::string>{});
                EXPECT_EQ(runReadyAndItsChild().code, -27) << log("Ready");
                EXPECT_EQ(loggedExitCode("Move"), 0) << log("Move");
                EXPECT_EQ(versionInPlace(), "B");
            }});
    };
    EXPECT_GT(killInWorkers(scenarioOfWorker, downloadKillPoints), 20U);
}

TEST_F(UpdaterEndToEndTest, aFinishingRunKilledAtAnyStepAfterAKilledMoveStillEndsInOneWholeVersion)
{
    publishB();
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    ASSERT_NO_FATAL_FAILURE(stageB());
    const fs::path staged = keepStaged();
    const fs::path phases = m_roots.folder().filePath("phases");
    fs::create_directories(phases);

    // Where a killed move stands: moving, committed with the records still A's, or settling with
    // the records rewritten; empty before the first file moved and after the commit is gone.
    const auto phaseLeft = [&]() -> std::string {
        const bool commit = fs::exists(downloadFolder() / "move-commit.json");
        if (!commit) {
            const bool moving = fs::exists(downloadFolder() / (launcherId + ".move-record.json")) && !backups().empty();
            return moving ? "moving" : "";
        }
        return recordedVersion(launcherId) == versionB ? "settling" : "committed";
    };
    const auto moveScenario = [&] {
        return inWorkerWorld({[&] { restoreStaged(staged); }, (prefetchedFolder() / "ZELupdater").string(),
            childArguments("Move"), prefetchedFolder().string(), {}});
    };

    // The kill points of the move that leave each phase, gathered by every worker.
    (void)killInWorkers(
        [&](std::size_t) {
            becomeWorker();
            auto scan = moveScenario();
            scan.check = [&](const test_support::KillRun& run) {
                const std::string phase = phaseLeft();
                if (run.killedAt && !phase.empty()) {
                    std::ofstream(phases / phase, std::ios::app) << run.killedAt->index << "\n";
                }
            };
            return scan;
        },
        phaseScanKillPoints);
    std::map<std::string, std::size_t> phaseKills;
    for (const std::string phase : {"moving", "committed", "settling"}) {
        std::vector<std::size_t> indices;
        std::ifstream listed(phases / phase);
        for (std::size_t index = 0; listed >> index;) {
            indices.push_back(index);
        }
        ASSERT_FALSE(indices.empty()) << "no kill of the move left it " << phase;
        std::sort(indices.begin(), indices.end());
        phaseKills[phase] = indices[indices.size() / 2];
    }

    struct Trial {
        std::string phase;
        // The finishing run: the child Ready starts for a move in progress, or the next
        // background download.
        std::string strategy;
    };
    std::size_t killed = 0;
    for (const Trial& trial : {Trial{"moving", "Rollback"}, Trial{"moving", "BackgroundNormal"},
             Trial{"committed", "Rollback"}, Trial{"committed", "BackgroundNormal"}, Trial{"settling", "Rollback"},
             Trial{"settling", "BackgroundNormal"}}) {
        SCOPED_TRACE(fmt::format("the move killed {}, then {} killed", trial.phase, trial.strategy));
        killed += killInWorkers(
            [&](std::size_t) {
                becomeWorker();
                // The move killed in the phase, in this worker's folders; threads may shift the
                // count a little, so the neighbours of the kill point are tried too.
                const fs::path killedMove = roots().folder().filePath("killed-move");
                bool inPhase = false;
                for (const int shift : {0, 1, -1, 2, -2, 3, -3, 4, -4}) {
                    const auto at = static_cast<std::size_t>(static_cast<int>(phaseKills.at(trial.phase)) + shift);
                    if (test_support::killProgramOnceAt(moveScenario(), at) && phaseLeft() == trial.phase) {
                        inPhase = true;
                        break;
                    }
                }
                EXPECT_TRUE(inPhase) << "no kill of the move near " << phaseKills.at(trial.phase) << " left it "
                                     << trial.phase;
                fs::remove_all(folder() / "logs");
                fs::copy(folder(), killedMove, fs::copy_options::recursive);
                const bool rollback = trial.strategy == "Rollback";
                return inWorkerWorld({[&, killedMove] {
                                          fs::remove_all(folder());
                                          fs::copy(killedMove, folder(), fs::copy_options::recursive);
                                      },
                    (prefetchedFolder() / "ZELupdater").string(),
                    rollback ? childArguments("Rollback") : arguments("BackgroundNormal"), prefetchedFolder().string(),
                    [&, rollback](const test_support::KillRun&) {
                        // The next launch: Ready for what is staged or interrupted, and for a killed
                        // download the background run that starts it over.
                        nextLaunch();
                        if (!rollback) {
                            const ProgramExit normal = runPrefetched("BackgroundNormal");
                            EXPECT_TRUE(normal.code == 0 || normal.code == 1) << log("BackgroundNormal");
                            nextLaunch();
                        }
                        EXPECT_FALSE(hasStateFiles());
                        (void)versionInPlace();
                        furtherUpdate();
                    }});
            },
            finishingKillPoints);
    }
    EXPECT_GT(killed, 40U);
}

// The move run as a user beside a lock of its records that a writer of another user left (root's,
// as an updater run once through sudo leaves it): a dead writer's goes and the move ends 0; a live
// writer's fails the write of the records at once (a bound of 0) with a line naming the lock, and
// the move ends -21 as for records it cannot write; the Rollback of the next launch, once that
// writer is gone, finishes it. Alike where flock follows the rules of POSIX locks (NFS), where the
// updater's judge cannot take an exclusive flock on the lock it may only read.
TEST_F(UpdaterEndToEndTest, aMoveBesideALockOfAnotherUserRemovesADeadWritersAndGivesUpOnALiveOnes)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "Only root makes a lock of another user beside the records of a user.";
    }
    publishB();
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    ASSERT_NO_FATAL_FAILURE(stageB());
    const fs::path staged = keepStaged();
    const unsigned user = test_support::freshUserId();
    const std::string lock = recordsPath().string() + ".lock";
    for (const test_support::FlockRules rules : test_support::allFlockRules()) {
        for (const bool writerRuns : {false, true}) {
            SCOPED_TRACE(std::string(test_support::nameOf(rules))
                + (writerRuns ? ", a writer that runs" : ", a writer that is gone"));
            restoreStaged(staged);
            test_support::handFolderTo(m_roots, user);
            std::optional<test_support::FlockByPosixRulesInNewRuns> emulated;
            test_support::ChildWorld world;
            world.variables = {{"ZEL_SETTINGS_LOCK_WAIT_SECONDS", "0"}};
            if (rules == test_support::FlockRules::PosixLocks) {
                emulated.emplace();
                const auto preload = test_support::flockByPosixRules();
                world.variables.insert(world.variables.end(), preload.begin(), preload.end());
            }
            std::optional<test_support::LockHolder> holder;
            ASSERT_NO_FATAL_FAILURE(test_support::placeWritersLock(lock, writerRuns, holder));

            const auto runAsUser = [&](const std::string& strategy) {
                return test_support::runProgramIn((prefetchedFolder() / "ZELupdater").string(),
                    childArguments(strategy), prefetchedFolder().string(), world, test_support::childWaitLimit,
                    {{}, user});
            };

            const test_support::BoundedRun move = runAsUser("Move");

            ASSERT_FALSE(move.hung) << log("Move");
            if (writerRuns) {
                EXPECT_EQ(move.exit.code, -21) << log("Move");
                EXPECT_NE(log("Move").find("its lock '" + lock + "' is still held by another writer after 0 ms."),
                    std::string::npos)
                    << log("Move");
                // Its settings object ends without writing, which would wait for the writer.
                EXPECT_NE(log("Move").find("is left open, as it is, for the rest of the run"), std::string::npos)
                    << log("Move");
                // Once the writer is gone, the Rollback that the next launch starts finishes the move.
                holder.reset();
                EXPECT_EQ(runAsUser("Rollback").exit.code, 0) << log("Rollback");
            } else {
                EXPECT_EQ(move.exit.code, 0) << log("Move");
                EXPECT_NE(log("Move").find("Removed the lock '" + lock + "'"), std::string::npos) << log("Move");
            }
            EXPECT_EQ(versionInPlace(), "B");
            EXPECT_FALSE(fs::exists(lock));
        }
    }
}

// The move as the first process of a process-id namespace of its own, as in a container, beside the
// filled lock of its records that the namespace's first process of an earlier run left, killed
// while it wrote them: the lock names this very id and program, and nobody holds it. It goes, and
// the move ends 0.
TEST_F(UpdaterEndToEndTest, aMoveAsTheFirstProcessOfItsOwnNamespaceRemovesTheLockItsKilledPredecessorLeft)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "Only root makes a process-id namespace here.";
    }
    publishB();
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    ASSERT_NO_FATAL_FAILURE(stageB());
    const std::string lock = recordsPath().string() + ".lock";
    test_support::leaveEarlierProcessLock(lock, 1, "ZELupdater");
    test_support::ChildWorld world;
    world.variables = {{"ZEL_SETTINGS_LOCK_WAIT_SECONDS", "0"}};
    world.ownProcessIdNamespace = true;

    const test_support::BoundedRun move = test_support::runProgramIn((prefetchedFolder() / "ZELupdater").string(),
        childArguments("Move"), prefetchedFolder().string(), world, test_support::childWaitLimit);

    ASSERT_FALSE(move.hung) << log("Move");
    EXPECT_EQ(move.exit.code, 0) << log("Move") << move.standardError;
    EXPECT_NE(log("Move").find("Removed the lock '" + lock + "'"), std::string::npos) << log("Move");
    EXPECT_EQ(versionInPlace(), "B");
    EXPECT_FALSE(fs::exists(lock));
}

// The move killed while it held its records' lock, before it renamed their new copy over them, so
// that its filled lock stays; then the Rollback that finishes it killed at each step of the removal
// lock under which it removes that dead lock, the unlink of the removal lock among them. Nothing
// of either lock stays after the next run.
TEST_F(UpdaterEndToEndTest, aFinishingRunKilledAtAnyStepOfItsRemovalLockLeavesNoLockAfterTheNextRun)
{
    publishB();
    const test_support::ScopedEnvironmentVariable migration("ZEL_FAKE_LAUNCHER_MIGRATION", "exit0");
    ASSERT_NO_FATAL_FAILURE(stageB());
    const fs::path staged = keepStaged();
    const auto lockNames = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(recordsPath().parent_path())) {
            if (const std::string name = entry.path().filename().string(); name.starts_with("self-update.ini.lock")) {
                names.push_back(name);
            }
        }
        return names;
    };
    std::atomic<bool> killedAtTheUnlink = false;

    const std::size_t killed = killInWorkers(
        [&](std::size_t) {
            becomeWorker();
            auto move = inWorkerWorld({[&] { restoreStaged(staged); }, (prefetchedFolder() / "ZELupdater").string(),
                childArguments("Move"), prefetchedFolder().string(), {}});
            move.countedFilesPrefix = recordsPath().string();
            const fs::path lock = recordsPath().string() + ".lock";
            bool holding = false;
            for (std::size_t at = 1; !holding && at < 40 && test_support::killProgramOnceAt(move, at); ++at) {
                holding = fs::exists(lock) && fs::file_size(lock) > 0 && recordedVersion(launcherId) == versionA;
            }
            EXPECT_TRUE(holding) << "no kill of the move's writes of its records left their lock filled";
            fs::remove_all(folder() / "logs");
            const fs::path killedMove = roots().folder().filePath("killed-move");
            fs::copy(folder(), killedMove, fs::copy_options::recursive);
            auto rollback = inWorkerWorld({[&, killedMove] {
                                               fs::remove_all(folder());
                                               fs::copy(killedMove, folder(), fs::copy_options::recursive);
                                           },
                (prefetchedFolder() / "ZELupdater").string(), childArguments("Rollback"), prefetchedFolder().string(),
                [&](const test_support::KillRun& run) {
                    if (run.killedAt && run.killedAt->systemCall.find("unlink") != std::string::npos) {
                        killedAtTheUnlink = true;
                    }
                    nextLaunch();
                    EXPECT_FALSE(hasStateFiles());
                    (void)versionInPlace();
                    furtherUpdate();
                    EXPECT_EQ(lockNames(), std::vector<std::string>{});
                }});
            rollback.countedFilesPrefix = recordsPath().string() + ".lock.rmlock";
            return rollback;
        },
        finishingKillPoints);

    EXPECT_GE(killed, 2U);
    EXPECT_TRUE(killedAtTheUnlink);
}

} // namespace
} // namespace zel::updater
