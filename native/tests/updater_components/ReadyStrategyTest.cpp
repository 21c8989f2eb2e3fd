/*
 * Runs the Ready strategy on a staged updater folder and reads from a fake elevation backend what
 * would have been started. The fixture stages an updater, a library and a manifest signed over
 * their digests; writeState then leaves the file in the download folder that leads to Move or to
 * Rollback. run() first checks the arguments and then hands their result to runReadyStrategy, with
 * a launcher built on the fake backend. Tests that expect a refusal also check that the backend
 * recorded no start.
 */
#include "zel/updater_components/ReadyStrategy.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/FileDigests.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/process_launching/ProcessLauncher.h"
#include "zel/process_launching/internals/ProcessLauncherImpl.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/fake_updater/FakeUpdater.h"
#include "tests/support/manifest_signing/TestSigning.h"
#include "tests/support/platform/FakeElevationBackend.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zel::updater_components {
namespace {

using error_handling::TracedError;
using platform::elevation::FakeElevationBackend;
using updater_metadata::UpdateStrategy;
using Call = FakeElevationBackend::Call;

// Expected as the last argument of each started updater, after the options that begin with a
// slash.
const fundamentals::Optional<std::string> session("--updater-session-identifier=visit");

// Gives back the text "no error" when nothing is thrown, so a missing exception shows up as a
// failed comparison. Exceptions that are not a TracedError pass through and fail the test.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const TracedError& error) {
        return error.message();
    }
    return "no error";
}

class ReadyStrategyTest : public ::testing::Test {
protected:
    ReadyStrategyTest()
    {
        test_support::installFakeUpdater(m_updaterFolder + "/ZELupdater");
        m_folder.writeFile("prefetch/desktop-zel-updater/lib/core.so", "core library");
        // Must come after the two files are written, because the manifest takes its digests from
        // what is on disk at this moment.
        writeManifest({"ZELupdater", "lib/core.so"});
        std::filesystem::create_directories(m_downloadFolder);
    }

    [[nodiscard]] std::string sha256Of(const std::string& relativePath) const
    {
        return fundamentals::sha256OfFile(m_updaterFolder + "/" + relativePath, fundamentals::AbortSignal());
    }

    // A manifest of the listed files with their current digests, signed by the given signer.
    void writeManifest(const std::vector<std::string>& paths,
        const std::function<std::string(std::string_view)>& sign = &test_support::signWithTestKey)
    {
        std::string files;
        for (const auto& path : paths) {
            // Doubled braces are literal braces to fmt. The first argument puts a comma before
            // each entry but the first, as the list is still empty when that entry is formatted.
            files += fmt::format(R"({}{{"resource": "r.zip", "hash": "{}", "path": "{}", "size": 1, "sha256": "{}"}})",
                files.empty() ? "" : ",", std::string(32, '0'), path, sha256Of(path));
        }
        const std::string manifest = R"({"version": "4.3.0.0", "files": [)" + files + "]}";
        // The signature covers the same string that is saved. Formatting the manifest again
        // between signing and saving would make it invalid.
        saveSignedManifest(m_updaterFolder, manifest, sign(manifest));
    }

    void writeState(bool inProgressOnly = false)
    {
        const updater_shared::StateFiles stateFiles(m_downloadFolder);
        if (inProgressOnly) {
            stateFiles.writeLegacy(stateFiles.inProgressFile(), fundamentals::Version{0, 0, 0, 0});
        } else {
            stateFiles.write(stateFiles.stateFile(), fundamentals::Version{4, 3, 0, 0});
        }
    }

    // The elevate flag asks for an elevated start, while processElevated is what the callback
    // reports about the running process. They are separate because a child started plainly by an
    // elevated process is elevated as well. Errors of the argument check leave this method before
    // anything is launched.
    UpdateStrategy run(const std::vector<std::string>& arguments, bool elevate, bool processElevated = false)
    {
        const commandline::CmdlineOptions options(arguments);
        return runReadyStrategy(checkReadyStrategyArguments(m_updaterFolder, "ZELupdater", m_downloadFolder), options,
            m_launcher, session, elevate, [processElevated] { return processElevated; });
    }

    test_support::LogCapture m_log{logging::defaultLoggerName()};
    test_support::TemporaryFolder m_folder;
    // Declared after m_folder, whose path it uses; members are initialised in the order of their
    // declaration. The same holds for m_record, which needs the folder, and for m_launcher, which
    // needs m_backend.
    const std::string m_updaterFolder = m_folder.filePath("prefetch/desktop-zel-updater");
    const std::string m_downloadFolder = m_folder.filePath("download");
    test_support::ScopedEnvironmentVariable m_record{
        test_support::fakeUpdaterRecordVariable, m_folder.filePath("runs.txt")};
    // Shared with the launcher, so a test can set the outcome of the prompt beforehand and read
    // the recorded calls afterwards.
    std::shared_ptr<FakeElevationBackend> m_backend = std::make_shared<FakeElevationBackend>();
    process_launching::ProcessLauncher m_launcher{
        std::make_unique<process_launching::internal::ProcessLauncherImpl>(m_backend)};
};

TEST_F(ReadyStrategyTest, theArgumentChecksNameWhatIsMissing)
{
    // No state file is written in this test, so all four calls lack one. That the first three
    // still name another cause shows that the folder and the file name are checked before the
    // state file.
    EXPECT_EQ(messageOf([&] { (void)checkReadyStrategyArguments("", "ZELupdater", m_downloadFolder); }),
        "The download path cannot be empty.");
    const std::string absent = m_folder.filePath("prefetch/nothing");
    EXPECT_EQ(messageOf([&] { (void)checkReadyStrategyArguments(absent, "ZELupdater", m_downloadFolder); }),
        "The download path, '" + absent + "', must point to an existing directory.");
    EXPECT_EQ(messageOf([&] { (void)checkReadyStrategyArguments(m_updaterFolder, "", m_downloadFolder); }),
        "The updater file-name cannot be empty.");
    EXPECT_EQ(messageOf([&] { (void)checkReadyStrategyArguments(m_updaterFolder, "ZELupdater", m_downloadFolder); }),
        "The update state file does not exist in " + m_downloadFolder + ".");
    EXPECT_TRUE(m_backend->records().empty());
}

TEST_F(ReadyStrategyTest, aCompleteDownloadStartsAnElevatedMove)
{
    writeState();

    EXPECT_EQ(
        run({"/updateClient", "/clientUpdatePath=/opt/zel", "/updateStrategy=Ready"}, true), UpdateStrategy::Move);

    const auto records = m_backend->records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].call, Call::StartElevated);
    EXPECT_EQ(records[0].request.program, m_updaterFolder + "/ZELupdater");
    // The arguments of the run are carried over in alphabetical order, with Ready replaced by
    // Move, /disableUpdateMessageBox added and the session identifier at the end.
    EXPECT_EQ(records[0].request.arguments,
        (std::vector<std::string>{"/clientUpdatePath=/opt/zel", "/disableUpdateMessageBox", "/updateClient",
            "/updateStrategy=Move", "--updater-session-identifier=visit"}));
    EXPECT_TRUE(m_log.contains("Selected strategy: Move"));
    EXPECT_TRUE(m_log.contains("Launched updater from '" + m_updaterFolder + "/ZELupdater'. It has process ID "));
}

TEST_F(ReadyStrategyTest, anInterruptedMoveStartsARollbackWithoutElevationWhenNoneIsRequired)
{
    writeState(true);

    // Neither flag of run() asks for elevation here, so the backend must see a plain Start. The
    // option /noElevationRequired is passed on to the started updater.
    EXPECT_EQ(run({"/updateStrategy=Ready", "/noElevationRequired"}, false), UpdateStrategy::Rollback);

    const auto records = m_backend->records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].call, Call::Start);
    EXPECT_EQ(records[0].request.workingDirectory, m_updaterFolder);
    EXPECT_EQ(records[0].request.arguments,
        (std::vector<std::string>{"/disableUpdateMessageBox", "/noElevationRequired", "/updateStrategy=Rollback",
            "--updater-session-identifier=visit"}));
}

// Each row spoils the staged folder in one way and names the reason expected in the log. The
// thrown message is the same for all rows, so only the log tells which check refused.
TEST_F(ReadyStrategyTest, aStagedUpdaterThatDoesNotMatchItsSignedManifestIsNeverStartedElevated)
{
    const struct {
        const char* name;
        std::function<void()> tamper;
        const char* reason;
    } cases[] = {
        {"changed library", [this] { m_folder.writeFile("prefetch/desktop-zel-updater/lib/core.so", "evil"); },
            "lib/core.so' does not have the SHA-256 of its manifest."},
        {"changed executable",
            [this] { std::ofstream(m_updaterFolder + "/ZELupdater", std::ios::app | std::ios::binary) << "x"; },
            "ZELupdater' does not have the SHA-256 of its manifest."},
        {"missing file", [this] { std::filesystem::remove(m_updaterFolder + "/lib/core.so"); }, "Failed to open file"},
        {"foreign signature",
            [this] {
                // The files and their digests are right in this row, so nothing but the signature
                // can be the cause. In the next row it is the reverse: the signature is good, but
                // the manifest leaves out the executable.
                writeManifest({"ZELupdater", "lib/core.so"}, &test_support::signWithForeignKey);
            },
            "The signature of its manifest is not valid."},
        {"executable not listed", [this] { writeManifest({"lib/core.so"}); }, "The manifest does not list"},
        {"no manifest", [this] { std::filesystem::remove(m_updaterFolder + "/" + stagedSignatureName); },
            "It has no signed manifest."},
        {"edited manifest", [this] { std::ofstream(m_updaterFolder + "/" + stagedManifestName, std::ios::app) << " "; },
            "The signature of its manifest is not valid."},
    };
    writeState();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        row.tamper();
        // Tries both ways to an elevated updater: an elevated start requested by an unelevated
        // process, and a plain start from a process that is already elevated. The manifest has to
        // be enforced in both.
        for (const auto& [elevate, processElevated] : {std::pair{true, false}, std::pair{false, true}}) {
            // A new capture for each attempt, so that a reason logged by an earlier row or attempt
            // cannot satisfy this one.
            const test_support::LogCapture log{logging::defaultLoggerName()};
            EXPECT_EQ(messageOf([&] { (void)run({"/updateStrategy=Ready"}, elevate, processElevated); }),
                "The updater in '" + m_updaterFolder + "' does not match its signed manifest; it is not started.");
            EXPECT_TRUE(log.contains(row.reason));
        }
        EXPECT_TRUE(m_backend->records().empty());
        // Put the good staged copy back for the next row.
        test_support::installFakeUpdater(m_updaterFolder + "/ZELupdater");
        // The library goes back before the manifest is written, since writeManifest hashes the
        // files as they are. Otherwise the next row would fail for the damage of this one.
        m_folder.writeFile("prefetch/desktop-zel-updater/lib/core.so", "core library");
        writeManifest({"ZELupdater", "lib/core.so"});
    }
}

TEST_F(ReadyStrategyTest, aRefusedStartIsLoggedAndAbandoned)
{
    writeState();
    // A declined prompt is no exception for the caller: run() returns Abandon, and the log names
    // Move, the strategy whose launch failed.
    m_backend->promptOutcome = platform::elevation::ElevatedStart::Outcome::Declined;

    EXPECT_EQ(run({"/updateStrategy=Ready"}, true), UpdateStrategy::Abandon);
    EXPECT_TRUE(m_log.contains("Failed to launch updater for 'Move' strategy: "));
}

TEST_F(ReadyStrategyTest, aStateTextThatIsNoStateThrows)
{
    std::filesystem::create_directories(m_downloadFolder);
    // The file exists, so the argument check passes and the failure comes from reading the state.
    // Nothing may be started on a guess, hence the look at the backend's records.
    std::ofstream(m_downloadFolder + "/version.update.json")
        << R"({"generation": 7, "state": "Staged", "version": "4.3.0.0"})";
    EXPECT_THROW((void)run({"/updateStrategy=Ready"}, true), std::logic_error);
    EXPECT_TRUE(m_backend->records().empty());
}

} // namespace
} // namespace zel::updater_components
