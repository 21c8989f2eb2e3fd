/*
 * Checks how the client's executable is found through the registry and how the launcher starts it
 * for a game. findClientExecutable joins a folder and a file name from two registry values, and
 * its result, possibly empty, goes into NivLauncher together with a starter. A launch needs both a
 * known client path and a product marked by an earlier detection in the same process. The failing
 * launches use a starter that only records, while the full run starts a real script and reads back
 * what it was given.
 */
#include "zel/niv_handling/NivLauncher.h"

#include "zel/error_handling/TracedError.h"
#include "zel/niv_handling/NivDetector.h"
#include "zel/niv_sdk/NivSdk.h"

#include "platform/registry/RegistryKey.h"

#include "tests/niv_handling/ClientDatabase.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/platform/RecordingDesktopStarter.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::niv_handling {
namespace {

using platform::desktop_start::RecordingDesktopStarter;
namespace game_ids = environment::game_ids;

// Wow6432Node is where 64-bit Windows keeps the machine-wide software keys of 32-bit programs. The
// executable's name lies in this key itself, the folder in its subkey paths.
const QString clientKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\NIV.com\\VessaClient");

// Writes the client's two values; an empty text leaves the value out.
void registerClient(const QString& executable, const QString& folder)
{
    platform::registry::RegistryKey key(clientKey);
    // The value is skipped and not written as an empty text, so the cases below test a value that
    // is absent.
    if (!executable.isEmpty()) {
        ASSERT_TRUE(key.setValue(QStringLiteral("clientExecutable"), executable));
    }
    if (!folder.isEmpty()) {
        platform::registry::RegistryKey paths(clientKey + QStringLiteral("\\paths"));
        ASSERT_TRUE(paths.setValue(QStringLiteral("client"), folder));
    }
}

TEST(NivClientExecutableTest, bothRegistryValuesNameTheExecutable)
{
    struct Case {
        const char* name;
        QString executable;
        QString folder;
        std::string expected; // empty: no executable
        const char* errorLine;
    };
    // Folder and name are joined with a slash: /opt/vessa and VessaClient give
    // /opt/vessa/VessaClient. When both values are missing, the expected error is the one about
    // the name.
    for (const Case& item : {Case{"both", "VessaClient", "/opt/vessa", "/opt/vessa/VessaClient", nullptr},
             Case{"no executable name", "", "/opt/vessa", "", "Failed to get NIV Vessa executable name."},
             Case{"no folder", "VessaClient", "", "", "Failed to get NIV Vessa directory."},
             Case{"no key", "", "", "", "Failed to get NIV Vessa executable name."}}) {
        // Each round needs registry content of its own: the second case expects no executable name
        // although the first has just written one. The roots therefore have to be in place before
        // registerClient runs.
        const test_support::IsolatedFolderRoots roots;
        const test_support::DefaultLoggerCapture log;
        registerClient(item.executable, item.folder);
        const auto executable = findClientExecutable();
        if (item.expected.empty()) {
            EXPECT_FALSE(executable.hasValue()) << item.name;
            EXPECT_TRUE(log.contains(item.errorLine, Poco::Message::PRIO_ERROR)) << item.name;
        } else {
            // Stops the test here if there is no path, because value() is read on the next line.
            ASSERT_TRUE(executable.hasValue()) << item.name;
            EXPECT_EQ(executable.value().text(), item.expected) << item.name;
        }
    }
}

TEST(NivLauncherTest, withoutTheClientNoGameLaunches)
{
    const test_support::IsolatedFolderRoots roots;
    const test_support::DefaultLoggerCapture log;
    RecordingDesktopStarter starter;
    // Nothing is registered, so the launcher receives an empty path. Constructing it this way is
    // allowed; the error comes only when a game is to be launched.
    NivLauncher launcher(findClientExecutable(), starter);
    try {
        launcher.launch(game_ids::grimoval3);
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "Path to NIV Vessa is unknown, can't launch NIV game 'grimoval3'.");
    }
    EXPECT_TRUE(starter.programs().empty());
    // The request is logged before the path is checked, so a failed launch still leaves a trace of
    // which game was wanted.
    EXPECT_TRUE(log.contains("Requested to launch NIV game 'grimoval3'.", Poco::Message::PRIO_INFORMATION));
    EXPECT_EQ(launcher.platform().value(), "niv");
}

TEST(NivLauncherTest, aGameWhoseProductWasNotDetectedDoesNotLaunch)
{
    // Nothing in this process detects products.
    RecordingDesktopStarter starter;
    // The client path is known here, so the error can only come from the search for a detected
    // product. It is thrown before the starter is called.
    NivLauncher launcher(file_system::Path("/opt/vessa/VessaClient"), starter);
    EXPECT_THROW(launcher.launch(game_ids::tallis), std::logic_error);
    EXPECT_TRUE(starter.programs().empty());
}

// The client is a real program here: a script that writes down its folder and its arguments.
TEST(NivLauncherTest, theClientStartsInItsFolderWithItsTwoArguments)
{
    // Detection below marks a product for the whole process. In a process of its own it cannot
    // disturb the test above, which relies on nothing being detected.
    test_support::runInFreshProcess([] {
        const test_support::IsolatedFolderRoots roots;
        const test_support::DefaultLoggerCapture log;
        const test_support::TemporaryFolder folder;
        // The space in the name shows that the path reaches the system as one piece and is not
        // split into words.
        const std::string clientFolder = folder.filePath("Vessa Client");
        // The script writes to a temporary name and renames the file when it is complete. A reader
        // waiting for arguments.txt therefore never sees it half written.
        const std::string script = folder.writeFile("Vessa Client/VessaClient",
            "#!/bin/sh\n{ pwd; for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done; } > arguments.tmp\n"
            "mv arguments.tmp arguments.txt\n");
        // A freshly written file is not executable by default, and without this the start would
        // fail.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        registerClient(QStringLiteral("VessaClient"), QString::fromStdString(clientFolder));

        const test::ClientDatabase database(folder.filePath("vessa-2.0.db"));
        // Index 4 is the fifth product, the preferred one for grimoval3, and so the id expected in
        // the arguments below.
        database.install(niv_sdk::productIds()[4]);
        NivDetector detector(NivDetector::loadAllProducts(database.path()));
        (void)detector.detect();

        NivLauncher launcher(findClientExecutable(), platform::desktop_start::systemDesktopStarter());
        launcher.launch(game_ids::grimoval3);

        const std::string written = clientFolder + "/arguments.txt";
        // launch() does not wait for the client to finish, so the file has to be polled for. If it
        // never comes, the stream below stays empty and the comparison fails too.
        EXPECT_TRUE(test_support::pollUntil([&written] { return std::filesystem::exists(written); }));
        std::ifstream stream(written);
        std::vector<std::string> lines;
        for (std::string line; std::getline(stream, line);) {
            lines.push_back(line);
        }
        // The first line is the script's working folder. It is compared in canonical form, so a
        // symbolic link on the way to the temporary folder makes no difference.
        EXPECT_EQ(lines,
            (std::vector<std::string>{std::filesystem::canonical(clientFolder).string(), "/command=runGame",
                "/gameId=" + niv_sdk::productIds()[4]}));
        EXPECT_TRUE(log.contains("The NIV game 'grimoval3' was launched with PID "));
        EXPECT_FALSE(log.contains("with PID 0."));

        // A client that cannot be started.
        RecordingDesktopStarter failing;
        // An empty result stands for a start that yielded no process.
        failing.setResult({});
        try {
            // Path and detected product are still valid in this process, so the starter is the
            // only step left that can fail.
            NivLauncher(findClientExecutable(), failing).launch(game_ids::grimoval3);
            ADD_FAILURE() << "no error";
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), "Failed to launch NIV game 'grimoval3'.");
        }
    });
}

} // namespace
} // namespace zel::niv_handling
