#pragma once

// The component manager against the update service on loopback, with both components installed in
// folders of their own: the fixtures that its tests share.

#include "tests/problem_reports/ReportFixtures.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FileContent.h"
#include "tests/support/common/FullFileSystem.h"
#include "tests/support/common/KillHarness.h"
#include "tests/support/common/ProcessUmask.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/common/ZipArchive.h"
#include "tests/support/fake_updater/FakeUpdater.h"
#include "tests/support/http/SignedOutClient.h"
#include "tests/support/http_server/TestCertificates.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/manifest_signing/TestSigning.h"
#include "zel/commandline/CmdlineOptions.h"
#include "zel/http/Certificates.h"
#include "zel/http/HttpClientManager.h"
#include "zel/scheduling/SleepController.h"
#include "zel/single_instance/ApplicationInstance.h"
#include "zel/updater_components/ComponentManager.h"
#include "zel/updater_components/ComponentMover.h"
#include "zel/updater_components/ComponentUpdater.h"
#include "zel/updater_components/ReadyStrategy.h"
#include "zel/updater_components/UpdateFileDownloader.h"
#include "zel/updater_components/UpdaterConfiguration.h"
#include "zel/updater_metadata/ReturnCodeDescriptions.h"
#include "zel/updater_settings/ComponentRecords.h"
#include "zel/updater_shared/NullVisualizator.h"
#include "zel/updater_shared/StateFiles.h"
#include "zel/updater_shared/UpdatableComponent.h"
#include <QtCore/QCryptographicHash>
#include <QtCore/QSettings>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zel::updater_components::manager_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fundamentals::ReturnCode;
using test_support::fileContent;
using test_support::ScriptedReply;

inline const std::string launcherId = "desktop-zel-launcher";
inline const std::string updaterId = "desktop-zel-updater";

// Relative path to contents.
using Files = std::map<std::string, std::string>;

inline std::string hexDigest(const std::string& contents, QCryptographicHash::Algorithm algorithm)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(contents), algorithm).toHex().toStdString();
}

// Every regular file below the folder, by relative path.
inline Files filesBelow(const fs::path& folder)
{
    Files files;
    if (!fs::exists(folder)) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).generic_string()] = fileContent(entry.path());
        }
    }
    return files;
}

inline void writeFiles(const fs::path& folder, const Files& files)
{
    for (const auto& [path, contents] : files) {
        fs::create_directories((folder / path).parent_path());
        std::ofstream(folder / path, std::ios::binary) << contents;
    }
}

inline const Files launcherA{{"ZELlauncher", "launcher A"}, {"gui/index.html", "page"}, {"old-only.txt", "obsolete"}};
inline const Files launcherB{{"ZELlauncher", "launcher B"}, {"gui/index.html", "page"}, {"gui/new.js", "new"}};
inline const Files updaterA{{"ZELupdater", "updater A"}, {"lib/core.so", "core"}};
inline const Files updaterB{{"ZELupdater", "updater B"}, {"lib/core.so", "core"}};

inline single_instance::InstanceInformation managerGuardInformation()
{
    return {fundamentals::Optional<std::string>("Local\\ZEL_TEST_COMPONENT_MANAGER_LOCK"),
        fundamentals::Optional<std::string>("ZELupdater"), {}, {}};
}

inline const fundamentals::PauseSignal& neverPaused()
{
    static const fundamentals::PauseSignal signal;
    return signal;
}

// What every manager of these tests is made with: the process's report context and the test
// authority's certificate, the installation folders below the root as options, and the server as
// the configuration host.
inline void prepareManagerProcess()
{
    problem_reports::testing::setTestReportContext();
    http::loadCertificates(test_support::testAuthorityPath());
}

inline void setInstallationFolders(commandline::CmdlineOptions& options, const fs::path& root)
{
    options.setUpdateClient().setClientUpdatePath((root / "Launcher").string());
    options.setUpdateRedist().setRedistUpdatePath((root / "Updater").string());
}

inline std::unique_ptr<ComponentManager> makeManager(UpdaterConfiguration& configuration,
    http::HttpClientManager& client, QSettings& settings, single_instance::ApplicationInstance& guard,
    const std::string& host, http::TransferRateFloor transferRateFloor = {})
{
    return std::make_unique<ComponentManager>(configuration, client, settings,
        ComponentManagerEnvironment{.hosts = {.configurationHost = host, .filesHost = "files.invalid"},
            .updateChannel = "master",
            .testEnvironment = false,
            .instanceGuard = &guard,
            .reports = [](const problem_reports::ProblemReport&) {},
            .transferRateFloor = transferRateFloor});
}

// A manager on a fixture's folders and server, in a new run of the test program (the traced child
// of a kill test, a test's entry), with a client, records, a guard and a log capture of its own.
// The arguments are the fixture's folderArguments().
class ManagerOnFolders {
public:
    explicit ManagerOnFolders(const test_support::EntryArguments& arguments)
        : m_root(arguments.at(0))
        , m_host(arguments.at(2))
        , m_guard(arguments.at(1), managerGuardInformation())
    {
        prepareManagerProcess();
        setInstallationFolders(m_options, m_root);
        m_settings.setIniCodec("UTF-8");
    }

    [[nodiscard]] std::unique_ptr<ComponentManager> manager()
    {
        return makeManager(m_configuration, m_client, m_settings, m_guard, m_host);
    }

    updater_shared::NullVisualizator visualisation;

private:
    test_support::DefaultLoggerCapture m_log{"zel-updater"};
    fs::path m_root;
    std::string m_host;
    single_instance::ApplicationInstance m_guard;
    commandline::CmdlineOptions m_options;
    UpdaterConfiguration m_configuration{(m_root / "download").string(), (m_root / "prefetch").string(), &m_options};
    QSettings m_settings{QString::fromStdString((m_root / "self-update.ini").string()), QSettings::IniFormat};
    scheduling::SleepController m_sleepController;
    http::HttpClientManager m_client{test_support::signedOutClientSettings(m_sleepController, neverPaused(), 2)};
};

// The move of what is staged, as the Move strategy runs it after checking the pending version with
// the update service, and the rollback; in the traced child of a kill test.
inline const test_support::KillOperationEntry killedManagerMove{
    "move all components", [](const test_support::EntryArguments& arguments) {
        auto world = std::make_shared<ManagerOnFolders>(arguments);
        std::shared_ptr<ComponentManager> mover = world->manager();
        EXPECT_EQ(mover->verifyPendingVersion(), ReturnCode::Successful);
        return [world, mover] {
            if (mover->moveAllComponents(world->visualisation, false) != ReturnCode::Successful) {
                throw std::runtime_error("the move failed");
            }
        };
    }};
inline const test_support::KillOperationEntry killedManagerRollback{
    "roll back all components", [](const test_support::EntryArguments& arguments) {
        auto world = std::make_shared<ManagerOnFolders>(arguments);
        return [world] {
            if (world->manager()->rollbackAllComponents(world->visualisation) != ReturnCode::Successful) {
                throw std::runtime_error("the rollback failed");
            }
        };
    }};

class ComponentManagerTest : public ::testing::Test {
protected:
    ComponentManagerTest()
    {
        prepareManagerProcess();
        setInstallationFolders(m_options, root());
        writeFiles(launcherFolder(), launcherA);
        writeFiles(updaterFolder(), updaterA);
        m_settings.setIniCodec("UTF-8");
        for (const auto& [id, folder, files] :
            {std::tuple{launcherId, launcherFolder(), launcherA}, std::tuple{updaterId, updaterFolder(), updaterA}}) {
            updater_settings::writeMountPoint(m_settings, id, {"master", "1.0.0.0"});
            std::vector<std::string> paths;
            for (const auto& [path, contents] : files) {
                paths.push_back((folder / path).string());
            }
            updater_settings::writeComponentFiles(m_settings, id, paths);
        }
        m_settings.sync();
    }

    [[nodiscard]] fs::path root() const { return m_root.path(); }
    [[nodiscard]] fs::path launcherFolder() const { return root() / "Launcher"; }
    [[nodiscard]] fs::path updaterFolder() const { return root() / "Updater"; }
    [[nodiscard]] fs::path downloadFolder() const { return root() / "download"; }
    [[nodiscard]] fs::path prefetchFolder() const { return root() / "prefetch"; }

    [[nodiscard]] std::string host() const
    {
        return "localhost:" + std::to_string(m_server.port(test_support::Listener::Https));
    }

    [[nodiscard]] std::string filesPath(const std::string& id) const { return "/files/" + id; }

    // Serves the signed manifest of the component's version and one ZIP per file, recording the
    // mode given for it, if any; the manifest gives sha256 digests of other bytes for the files
    // named in wrongSha256.
    std::string publish(const std::string& id, const std::string& version, const Files& files,
        const std::vector<std::string>& wrongSha256 = {}, const std::map<std::string, unsigned>& modes = {})
    {
        std::string entries;
        for (const auto& [path, contents] : files) {
            const bool wrong = std::find(wrongSha256.begin(), wrongSha256.end(), path) != wrongSha256.end();
            entries
                += fmt::format(R"({}{{"resource": "{}.zip", "hash": "{}", "path": "{}", "size": {}, "sha256": "{}"}})",
                    entries.empty() ? "" : ", ", path, hexDigest(contents, QCryptographicHash::Md5), path,
                    contents.size(), hexDigest(wrong ? contents + "?" : contents, QCryptographicHash::Sha256));
            const std::string name = fs::path(path).filename().string();
            m_server.script("GET", filesPath(id) + "/" + path + ".zip",
                {ScriptedReply::ok(test_support::zipOf({{name, contents, modes.contains(path) ? modes.at(path) : 0U}}),
                    "application/zip")});
        }
        const std::string manifest = fmt::format(R"({{"version": "{}", "baseURI": "https://{}{}", "files": [{}]}})",
            version, host(), filesPath(id), entries);
        const std::string path = "/" + id + "/7/master/files-windows.json";
        m_server.script("GET", path, {ScriptedReply::ok(manifest, "application/json")});
        m_server.script("GET", path + ".sig", {ScriptedReply::ok(test_support::signWithTestKey(manifest))});
        m_server.script("HEAD", filesPath(id), {ScriptedReply::ok("")});
        return manifest;
    }

    void publishB()
    {
        publish(launcherId, "2.0.0.0", launcherB);
        publish(updaterId, "2.0.0.0", updaterB);
    }

    [[nodiscard]] std::unique_ptr<ComponentManager> manager(http::TransferRateFloor transferRateFloor = {})
    {
        return manager(m_settings, transferRateFloor);
    }
    [[nodiscard]] std::unique_ptr<ComponentManager> manager(
        QSettings& settings, http::TransferRateFloor transferRateFloor = {})
    {
        return makeManager(m_configuration, m_client, settings, m_guard, host(), transferRateFloor);
    }

    // For a manager on these folders in a new run of the test program (ManagerOnFolders).
    [[nodiscard]] test_support::EntryArguments folderArguments() const
    {
        return {root().string(), m_locks.path(), host()};
    }

    [[nodiscard]] std::size_t requestCount(const std::string& path) const { return m_server.requestsTo(path).size(); }

    // Files named like backups or move records anywhere below the root.
    [[nodiscard]] std::vector<std::string> leftovers() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(root())) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".old") || name.ends_with(".move-record.json")) {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }

    [[nodiscard]] std::string recordedVersion(const std::string& id)
    {
        m_settings.sync();
        return updater_settings::readMountPoint(m_settings, id).version;
    }

    [[nodiscard]] updater_shared::StateFiles stateFiles() const { return updater_shared::StateFiles(downloadFolder()); }

    static single_instance::InstanceInformation guardInformation() { return managerGuardInformation(); }

    test_support::DefaultLoggerCapture m_log{"zel-updater"};
    test_support::TestHttpServer m_server;
    test_support::TemporaryFolder m_root;
    test_support::TemporaryFolder m_locks;
    single_instance::ApplicationInstance m_guard{m_locks.path(), guardInformation()};
    commandline::CmdlineOptions m_options;
    UpdaterConfiguration m_configuration{downloadFolder().string(), prefetchFolder().string(), &m_options};
    QSettings m_settings{QString::fromStdString((root() / "self-update.ini").string()), QSettings::IniFormat};
    scheduling::SleepController m_sleepController;
    http::HttpClientManager m_client{test_support::signedOutClientSettings(m_sleepController, neverPaused(), 2)};
    updater_shared::NullVisualizator m_visualisation;
};

// A move killed at any step, then what the next launch runs: Ready starts Rollback for a move in
// progress (which finishes it instead once it was committed) and Move for one that had not begun.
// Afterwards one version is in place as a whole, the records name it and list exactly its files,
// and nothing else is left: no backup, no record, nothing in the trash, no renamed remains.
class ComponentManagerKillTest : public ComponentManagerTest {
protected:
    ComponentManagerKillTest()
    {
        // B also brings a file in a folder that A does not have.
        m_launcherB.emplace("lang/de.json", "Sprache");
        publish(launcherId, "2.0.0.0", m_launcherB);
        publish(updaterId, "2.0.0.0", updaterB);
        const auto downloader = manager();
        EXPECT_EQ(downloader->downloadAllComponents(m_visualisation), ReturnCode::UpdatePending);
        fs::create_directories(snapshot());
        fs::copy(downloadFolder(), snapshot() / "download", fs::copy_options::recursive);
        m_records = fileContent(root() / "self-update.ini");
    }

    [[nodiscard]] fs::path snapshot() const { return fs::path(m_snapshots.path()) / "staged"; }

    // Version A installed and B staged, as the download left them.
    void restoreStaged()
    {
        for (const auto& folder : {launcherFolder(), updaterFolder(), downloadFolder()}) {
            fs::remove_all(folder);
        }
        writeFiles(launcherFolder(), launcherA);
        writeFiles(updaterFolder(), updaterA);
        fs::copy(snapshot() / "download", downloadFolder(), fs::copy_options::recursive);
        restoreRecords(m_records);
    }

    // B staged afresh, and a manager that has checked the pending version with the update service
    // as the Move strategy does first.
    [[nodiscard]] std::unique_ptr<ComponentManager> stagedMover()
    {
        restoreStaged();
        auto mover = manager();
        EXPECT_EQ(mover->verifyPendingVersion(), ReturnCode::Successful);
        return mover;
    }

    void restoreRecords(const std::string& records)
    {
        // A settings lock left by a killed run would hold the next one up.
        fs::remove(root() / "self-update.ini.lock");
        std::ofstream(root() / "self-update.ini", std::ios::binary | std::ios::trunc) << records;
        m_settings.sync();
    }

    // What the next launch's Ready starts, run to its end.
    ReturnCode nextLaunch()
    {
        const updater_shared::StateFiles state = stateFiles();
        if (!fs::exists(state.stateFile().text()) && !fs::exists(state.inProgressFile().text())) {
            return ReturnCode::Successful;
        }
        const auto next = manager();
        if (state.readState() == updater_shared::UpdateState::InProgress) {
            return next->rollbackAllComponents(m_visualisation);
        }
        const ReturnCode verified = next->verifyPendingVersion();
        return verified == ReturnCode::Successful ? next->moveAllComponents(m_visualisation, false) : verified;
    }

    // "A" or "B" when that version alone is in place with its records; failures otherwise.
    std::string versionInPlace()
    {
        const Files launcher = filesBelow(launcherFolder());
        const bool isB = launcher == m_launcherB;
        EXPECT_TRUE(isB || launcher == launcherA) << namesOf(launcher);
        EXPECT_EQ(filesBelow(updaterFolder()), isB ? updaterB : updaterA);
        EXPECT_EQ(recordedVersion(launcherId), isB ? "2.0.0.0" : "1.0.0.0");
        EXPECT_EQ(recordedVersion(updaterId), isB ? "2.0.0.0" : "1.0.0.0");
        EXPECT_EQ(recordedFiles(launcherId), namesOf(isB ? m_launcherB : launcherA));
        EXPECT_EQ(recordedFiles(updaterId), namesOf(isB ? updaterB : updaterA));
        EXPECT_EQ(foldersBelow(launcherFolder()),
            isB ? (std::set<std::string>{"gui", "lang"}) : (std::set<std::string>{"gui"}));
        EXPECT_EQ(strays(), std::vector<std::string>{});
        return isB ? "B" : "A";
    }

    [[nodiscard]] std::string recordedFiles(const std::string& id)
    {
        m_settings.sync();
        const fs::path folder = id == launcherId ? launcherFolder() : updaterFolder();
        Files listed;
        for (const auto& path : updater_settings::readComponentFiles(m_settings, id)) {
            listed[fs::relative(path, folder).generic_string()];
        }
        return namesOf(listed);
    }

    static std::string namesOf(const Files& files)
    {
        std::vector<std::string> names;
        for (const auto& [path, contents] : files) {
            names.push_back(path);
        }
        return fmt::format("{}", fmt::join(names, ", "));
    }

    static std::set<std::string> foldersBelow(const fs::path& folder)
    {
        std::set<std::string> folders;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_directory()) {
                folders.insert(fs::relative(entry.path(), folder).generic_string());
            }
        }
        return folders;
    }

    // What neither version nor the updater's own folders account for: entries beside the
    // installation, state files, records and anything in the trash. Staged copies may stay.
    [[nodiscard]] std::vector<std::string> strays() const
    {
        const std::set<std::string> expectedTop{"Launcher", "Updater", "download", "self-update.ini"};
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(root())) {
            if (!expectedTop.contains(entry.path().filename().string())
                && entry.path().filename() != "self-update.ini.lock") {
                found.push_back(entry.path().string());
            }
        }
        if (fs::exists(downloadFolder())) {
            for (const auto& entry : fs::directory_iterator(downloadFolder())) {
                const std::string name = entry.path().filename().string();
                const bool staged = entry.is_directory() && (name == launcherId || name == updaterId);
                const bool emptyTrash = name == "trash" && fs::is_empty(entry.path());
                if (!staged && !emptyTrash) {
                    found.push_back(entry.path().string());
                }
            }
        }
        return found;
    }

    test_support::TemporaryFolder m_snapshots;
    Files m_launcherB = launcherB;
    std::string m_records;
};

} // namespace zel::updater_components::manager_testing
