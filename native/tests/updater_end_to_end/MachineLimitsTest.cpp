// The real updater (its loopback copy) run as a user of a machine that is short of threads,
// address space or descriptors runs it: version A installed, version B on the update service, the
// background download under a process limit that leaves it no thread, one that fails its later
// threads, a small address space and a handful of descriptors. Each run ends within seconds with a
// code of its table and says what it could not have, and A stays as it was.

#include "zel/fundamentals/ReturnCode.h"
#include "zel/updater_settings/ComponentRecords.h"
#include "zel/updater_settings/MountPoint.h"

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

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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
// Far above what a run takes; only a hang reaches it. "Within seconds" is checked on its own.
constexpr auto hangLimit = 120s;
constexpr auto quickEnough = 30s;

class MachineLimitsTest : public ::testing::Test {
protected:
    MachineLimitsTest()
    {
        const std::string updaterProgram
            = test_support::fileContent(test_support::loopbackProgramPath(LoopbackProgram::Updater));
        const std::string certificates = test_support::fileContent(test_support::testAuthorityPath());
        m_a = {{"ZELlauncher", "launcher A"}, {"gui/index.html", "page A"}, {"ZELupdater", updaterProgram},
            {"resources/certificates.pem", certificates}};
        m_launcherB = {{"ZELlauncher", "launcher B"}, {"gui/index.html", "page B"}, {"gui/only-in-b.js", "new"}};
        m_updaterB = {{"ZELupdater", updaterProgram + "version B"}, {"resources/certificates.pem", certificates}};
    }

    void SetUp() override
    {
        for (const auto& [path, contents] : m_a) {
            fs::create_directories((folder() / path).parent_path());
            std::ofstream(folder() / path, std::ios::binary) << contents;
        }
        fs::permissions(folder() / "ZELupdater", fs::perms::owner_all, fs::perm_options::add);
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

    // The installed updater's run of the strategy as a user of its own: as root, a fresh user that
    // owns the folders; otherwise this user, whose processes count against the process limit too.
    [[nodiscard]] BoundedRun run(const std::string& strategy, ChildLimits limits) const
    {
        if (::geteuid() == 0) {
            limits.user = m_user;
            test_support::handFolderTo(m_roots.folder().path(), m_user);
        }
        return test_support::runProgramIn(
            (folder() / "ZELupdater").string(), arguments(strategy), folder().string(), {}, hangLimit, limits);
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
        for (auto entry = fs::recursive_directory_iterator(folder()); entry != fs::recursive_directory_iterator();
             ++entry) {
            const std::string relative = fs::relative(entry->path(), folder()).generic_string();
            if (entry.depth() == 0
                && (relative == "logs" || relative == "config" || relative == "download" || relative == "prefetch"
                    || relative == "locks")) {
                entry.disable_recursion_pending();
            } else if (entry->is_regular_file() && !m_a.contains(relative)) {
                files[relative] = "<stray>";
            }
        }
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
    };
    const std::vector<Shortage> shortages{
        {"no thread at all", {{RLIMIT_NPROC, processLimitAllowing(1)}},
            {"The thread 'Update Runner' could not be started.", "Resource temporarily unavailable"},
            fundamentals::toUnderlying(fundamentals::ReturnCode::InvalidData)},
        // Enough for the run's own threads, not for those of the network that its requests start.
        {"later threads refused", {{RLIMIT_NPROC, processLimitAllowing(11)}},
            {"could not be started", "Resource temporarily unavailable"}, std::nullopt},
        {"a small address space", {{RLIMIT_AS, 600ULL << 20U}}, {"could not be started"}, std::nullopt},
        {"16 descriptors", {{RLIMIT_NOFILE, 16}}, {"Too many open files"}, std::nullopt},
    };
    for (const auto& shortage : shortages) {
        SCOPED_TRACE(shortage.name);
        fs::remove_all(folder() / "download");
        fs::remove_all(folder() / "logs");
        const auto started = std::chrono::steady_clock::now();
        const BoundedRun limited = run("BackgroundNormal", {shortage.limits, std::nullopt});
        const auto took = std::chrono::steady_clock::now() - started;
        const std::string said = log("BackgroundNormal") + limited.standardError;

        EXPECT_FALSE(limited.hung) << said;
        EXPECT_LT(took, quickEnough) << said;
        ASSERT_TRUE(limited.exit.code.has_value()) << "ended by signal " << limited.exit.signal << ":\n" << said;
        EXPECT_NO_THROW((void)fundamentals::toReturnCode(*limited.exit.code)) << *limited.exit.code;
        if (shortage.code.has_value()) {
            EXPECT_EQ(limited.exit.code, shortage.code) << said;
        }
        for (const auto& text : shortage.said) {
            EXPECT_NE(said.find(text), std::string::npos) << text << " not in (exit " << *limited.exit.code << "):\n"
                                                          << said;
        }
        EXPECT_EQ(installed(), m_a);
        EXPECT_EQ(recordedVersion(launcherId), versionA);
        EXPECT_EQ(recordedVersion(updaterId), versionA);
    }
}

} // namespace
} // namespace zel::updater
