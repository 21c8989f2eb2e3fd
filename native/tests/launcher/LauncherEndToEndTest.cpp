// The loopback copy of the launcher as a user meets it: installed in the launcher data folder with
// the test CA as its bundle, on the sample game installation, with a page of ours that signs in by
// device code and plays, every service on the loopback server, and the stand-in updater beside
// it. Runs under Xvfb with the real Qt WebEngine.

#include "zel/authentication/AccountServiceSettings.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/fundamentals/ReturnCode.h"
#include "zel/launcher/FrontendLoadWatch.h"
#include "zel/service_library/SharedConstants.h"

#include "tests/support/account_service/ScriptedAccountService.h"
#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/IsolatedFolderRoots.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/fake_updater/FakeUpdater.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/inherited_descriptors/InheritedDescriptors.h"
#include "tests/support/loopback_programs/LoopbackProgramFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace zel::launcher {
namespace {

using test_support::DevicePoll;
using test_support::FakeUpdaterRun;
using test_support::ScriptedAccountService;
using test_support::ScriptedReply;

const std::string apiStatusPath = "/desktop-vessa-client/config.json";
const std::string remoteConfigurationPath = "/components/zel_launcher";
const std::string quitDelaySeconds = "1";
// What the page is given to load: Chromium starting on a loaded machine may take longer than the
// built-in limit, and the test is about the page that loads, not about the fallback.
const std::string frontendLoadSeconds = "300";

// How a process reports the code: its low byte.
std::string exitCodeOf(fundamentals::ReturnCode code)
{
    return std::to_string(static_cast<std::uint8_t>(fundamentals::toUnderlying(code)));
}

std::string read(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The arguments of a run, as one text for the messages.
std::string joined(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& argument : arguments) {
        text += (text.empty() ? "" : " ") + argument;
    }
    return text;
}

// How the background check ends, and what the launcher then does at quit.
struct UpdateCase {
    const char* name;
    fundamentals::ReturnCode checkEnd;
    // The log line with which the launcher takes the check's result.
    const char* checkResultLine;
    bool readyRunAtQuit;
};

const UpdateCase updateCases[] = {
    {"stagedUpdate", fundamentals::ReturnCode::UpdatePending, "Regular self-update check completed and found an update",
        true},
    {"noUpdate", fundamentals::ReturnCode::UpdateNotNeeded, "Self-update check completed and found no update", false},
};

// Empties every folder root of the process (home, data, configuration, registry, ...), so that
// no sign-in, setting or lock of an earlier case is left.
void emptyFolderRoots()
{
    for (const std::string& variable : test_support::IsolatedFolderRoots::variables()) {
        const char* root = std::getenv(variable.c_str());
        ASSERT_NE(root, nullptr) << variable;
        for (const auto& entry : std::filesystem::directory_iterator(root)) {
            std::filesystem::remove_all(entry.path());
        }
    }
}

class LauncherEndToEndTest : public ::testing::TestWithParam<UpdateCase> {
protected:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "launcher_end_to_end_tests";
        static char* argv[] = {name, nullptr};
        m_application = std::make_unique<QCoreApplication>(argc, argv);

        // The launcher folder as the updater leaves it: the program, its page, its CA bundle,
        // the updater and the prefetched copy of the updater that the later strategies run.
        emptyFolderRoots();
        m_dataFolder = environment::launcherDataDirectory().toStdString();
        m_launcherFolder = std::make_unique<test_support::LoopbackProgramFolder>(
            test_support::LoopbackProgram::Launcher, m_dataFolder);
        std::filesystem::copy(ZEL_END_TO_END_PAGE, m_dataFolder + "/gui", std::filesystem::copy_options::recursive);
        test_support::installFakeUpdater(m_dataFolder + "/ZELupdater");
        test_support::installFakeUpdater(prefetchedUpdaterFolder() + "/ZELupdater");
        // Debug lines too, as a machine's environment file may ask for them.
        const std::filesystem::path environmentFile(service_library::vessaEnvironmentFilePath());
        std::filesystem::create_directories(environmentFile.parent_path());
        std::ofstream(environmentFile) << R"({"loggingLevel": 7})";
    }

    void TearDown() override { m_application.reset(); }

    [[nodiscard]] std::string prefetchedUpdaterFolder() const { return m_dataFolder + "/prefetch/desktop-zel-updater"; }
    [[nodiscard]] std::string gameRecord() const { return m_records.filePath("game-starts"); }
    [[nodiscard]] std::string updaterRecord() const { return m_records.filePath("updater-runs"); }
    [[nodiscard]] std::string gameDescriptors() const { return m_records.filePath("game-descriptors"); }
    [[nodiscard]] std::string updaterDescriptors() const { return m_records.filePath("updater-descriptors"); }
    [[nodiscard]] std::string log() const { return read(m_dataFolder + "/logs/ZELlauncher.log"); }

    // The launcher on the sample installation; the updater's strategies end with the codes given.
    std::unique_ptr<QProcess> start(const std::vector<std::pair<std::string, std::string>>& updaterExits)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZEL_SAMPLE_GAME_RECORD"), QString::fromStdString(gameRecord()));
        environment.insert(
            QString::fromStdString(test_support::fakeUpdaterRecordVariable), QString::fromStdString(updaterRecord()));
        environment.insert(QStringLiteral("ZEL_SAMPLE_GAME_DESCRIPTORS"), QString::fromStdString(gameDescriptors()));
        environment.insert(QString::fromStdString(test_support::fakeUpdaterDescriptorsVariable),
            QString::fromStdString(updaterDescriptors()));
        environment.insert(
            QString::fromUtf8(FrontendLoadWatch::timeoutVariable), QString::fromStdString(frontendLoadSeconds));
        // Chromium refuses to run as root with its sandbox; CI may run as root.
        if (::geteuid() == 0) {
            environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        }
        for (const auto& [strategy, code] : updaterExits) {
            environment.insert(QString::fromStdString(test_support::fakeUpdaterStrategyExitPrefix + strategy),
                QString::fromStdString(code));
        }
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(QString::fromStdString(m_launcherFolder->programPath()),
            {QStringLiteral("--launcher-game-directory=") + QStringLiteral(ZEL_SAMPLE_INSTALLATION),
                QStringLiteral("--launcher-quit-delay=") + QString::fromStdString(quitDelaySeconds),
                QStringLiteral("-windowed"), QStringLiteral("+map"), QStringLiteral("harbour")});
        EXPECT_TRUE(process->waitForStarted()) << process->errorString().toStdString();
        return process;
    }

    // Serves the events that tell of the child until the condition holds; false when the launcher
    // ended first or it took longer than any child should (a whole launcher starting under Xvfb on
    // a loaded machine takes a while).
    static bool waitWhileRunning(const QProcess& process, const std::function<bool()>& condition)
    {
        static_cast<void>(test_support::processEventsUntil(
            [&] { return condition() || process.state() == QProcess::NotRunning; }, test_support::childWaitLimit));
        return condition();
    }

    std::unique_ptr<QCoreApplication> m_application;
    test_support::TemporaryFolder m_records;
    std::string m_dataFolder;
    std::unique_ptr<test_support::LoopbackProgramFolder> m_launcherFolder;
};

TEST_P(LauncherEndToEndTest, aSignedInPlayLaunchesTheGameReportsItAndQuits)
{
    const UpdateCase& updateCase = GetParam();
    test_support::TestHttpServer server;
    const auto route = test_support::routeLoopbackProgramsTo(server);
    ScriptedAccountService account(server, std::string(authentication::settings::accountClientId),
        std::string(authentication::settings::accountClientSecret));
    account.setDeviceTiming(600, 1);
    account.scriptDevicePolls({DevicePoll::Pending});
    server.script("GET", apiStatusPath, {ScriptedReply::ok(R"({"status":"online"})", "application/json")});
    server.script("GET", remoteConfigurationPath, {ScriptedReply::ok("{}", "application/json")});
    const std::string eventsPath = "/clients/" + std::string(authentication::settings::accountClientId) + "/events";
    server.script("POST", eventsPath, {ScriptedReply::ofStatus(204)});

    const auto launcher = start({{"BackgroundPrefetch", exitCodeOf(fundamentals::ReturnCode::Successful)},
        {"BackgroundNormal", exitCodeOf(updateCase.checkEnd)},
        {"Ready", exitCodeOf(fundamentals::ReturnCode::LaunchingUpdater)}});

    // The device code is granted only once the launcher has taken the background check's result,
    // so that an update is ready by the time the game runs and the launcher quits.
    ASSERT_TRUE(waitWhileRunning(*launcher, [&] { return contains(log(), updateCase.checkResultLine); })) << log();
    account.scriptDevicePolls({DevicePoll::Grant});

    ASSERT_TRUE(test_support::waitForFinished(*launcher, "the launcher")) << log();
    EXPECT_EQ(launcher->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher->exitCode(), 0);
    const std::string lines = log();

    // The page loaded, saw every context, got the code and was signed in.
    EXPECT_TRUE(contains(lines, "The GUI was loaded successfully.")) << lines;
    EXPECT_TRUE(contains(lines,
        "[JS] e2e: contexts application,applicationWindow,authentication,configuration,game,gamepad,goodies,log,"
        "metrics,mods,store,system,user\n"))
        << lines;
    EXPECT_TRUE(contains(lines, "[JS] e2e: device code at " + ScriptedAccountService::verificationAddress())) << lines;
    EXPECT_TRUE(contains(lines, "[JS] e2e: sign-in state succeeded")) << lines;
    EXPECT_TRUE(contains(lines, "[JS] e2e: user " + test_support::AccountUser{}.name + "\n")) << lines;
    EXPECT_FALSE(account.requestsTo(ScriptedAccountService::devicePath).empty());

    // The game ran once, in its own folder, with the arguments meant for it.
    EXPECT_EQ(read(gameRecord()), std::string(ZEL_SAMPLE_INSTALLATION) + "/bin/x64\t-windowed\t+map\tharbour\n");

    // The launch metric reached the telemetry service, on behalf of the user signed in.
    std::vector<std::string> eventTypes;
    for (const test_support::RecordedRequest& request : server.requestsTo(eventsPath)) {
        std::smatch type;
        ASSERT_TRUE(std::regex_search(request.body, type, std::regex(R"re("type":"([a-z_]+)")re"))) << request.body;
        eventTypes.push_back(type[1]);
        if (type[1] == "game_launched") {
            // A sign-in with the stored token may follow the device's when the launcher went online
            // during the device login: either access token serves.
            const std::string bearer = "Bearer ";
            const std::string authorization = request.header("Authorization").value_or("");
            EXPECT_TRUE(
                authorization.starts_with(bearer) && account.handedOutAccessToken(authorization.substr(bearer.size())))
                << authorization;
            EXPECT_TRUE(contains(request.body, R"("vantor3104")")) << request.body;
        }
    }
    EXPECT_EQ(eventTypes, (std::vector<std::string>{"app_launched", "game_launched"}));
    EXPECT_TRUE(contains(lines, "Game launch success metric was successfully sent.")) << lines;

    // Then it quit after its delay and, at quit, looked for a staged update.
    EXPECT_TRUE(
        contains(lines, "Received shutdown request, will initiate shutdown in " + quitDelaySeconds + " seconds."))
        << lines;
    EXPECT_TRUE(contains(lines, "Checking if the updater is ready.")) << lines;

    // The background check ran the updater, then its prefetched copy; at quit the copy ran the
    // staged update, when there was one. Every run carries the same session and the launcher's
    // own version.
    const std::vector<FakeUpdaterRun> runs = test_support::readFakeUpdaterRuns(updaterRecord());
    ASSERT_EQ(runs.size(), updateCase.readyRunAtQuit ? 3u : 2u) << read(updaterRecord());
    ASSERT_EQ(runs[0].arguments.size(), 9u) << joined(runs[0].arguments);
    const std::string session = runs[0].arguments[0];
    const std::string version = runs[0].arguments[3];
    EXPECT_TRUE(std::regex_match(session, std::regex("--updater-session-identifier=.+"))) << session;
    EXPECT_TRUE(std::regex_match(version, std::regex(R"(/previousClientVersion=\d+\.\d+\.\d+\.\d+)"))) << version;
    struct Expected {
        std::string folder;
        std::vector<std::string> arguments;
    };
    const std::string& folder = m_dataFolder;
    const std::vector<Expected> expected{
        {folder,
            {session, "/clientUpdatePath=" + folder, "/noElevationRequired", version, "/redistUpdatePath=" + folder,
                "/silent", "/updateClient", "/updateRedist", "/updateStrategy=BackgroundPrefetch"}},
        {prefetchedUpdaterFolder(),
            {session, "/clientUpdatePath=" + folder, "/noElevationRequired", version, "/redistUpdatePath=" + folder,
                "/silent", "/updateClient", "/updateRedist", "/updateStrategy=BackgroundNormal"}},
        {prefetchedUpdaterFolder(),
            {session, "/clientUpdatePath=" + folder, "/disableUpdateMessageBox", "/noElevationRequired", version,
                "/redistUpdatePath=" + folder, "/updateClient", "/updateRedist", "/updateStrategy=Ready"}},
    };
    for (std::size_t index = 0; index < runs.size(); ++index) {
        EXPECT_EQ(runs[index].directory, expected[index].folder) << index;
        EXPECT_EQ(runs[index].program, expected[index].folder + "/ZELupdater") << index;
        EXPECT_EQ(runs[index].arguments, expected[index].arguments) << index;
    }
    EXPECT_TRUE(contains(lines,
        updateCase.readyRunAtQuit ? "The updater was successfully launched in the ready strategy."
                                  : "No update is ready to be applied."))
        << lines;

    // The game and every updater run got the standard streams and nothing else: not the launcher's
    // log file, nor this test's server socket, which the launcher was given.
    using Records = std::vector<std::vector<std::string>>;
    EXPECT_EQ(test_support::descriptorRecords(gameDescriptors()), Records{{}}) << read(gameDescriptors());
    EXPECT_EQ(test_support::descriptorRecords(updaterDescriptors()), Records(runs.size()))
        << read(updaterDescriptors());
}

INSTANTIATE_TEST_SUITE_P(BackgroundCheck, LauncherEndToEndTest, ::testing::ValuesIn(updateCases),
    [](const ::testing::TestParamInfo<UpdateCase>& each) { return std::string(each.param.name); });

} // namespace
} // namespace zel::launcher
