// The initial game's launch as the application wires it: the store's argument adjustment on the
// application executor, then the controller's arguments for mods and gamepad, with the stand-in
// program as the game.

#include "zel/launcher/InitialGameLaunch.h"

#include "zel/epic_handling/EpicArgumentAdjustor.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/launcher/InitialGameLaunchWiring.h"
#include "zel/launcher_application/GameLaunchController.h"
#include "zel/launcher_application/SdkArgumentAdjustors.h"
#include "zel/settings/LauncherSettings.h"
#include "zel/zelmod_handling/ModsDetector.h"
#include "zel/zelmod_handling/ModsManager.h"

#include "tests/launcher/LaunchHub.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/operations/OperationWaiting.h"
#include "tests/support/stand_in_programs/LaunchTesting.h"

#include <QtCore/QSettings>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace zel::launcher {
namespace {

using configuration::ExecutableDescription;
using fundamentals::SupportedPlatform;
using launcher_application::GameLaunchController;
using launcher_application::SdkArgumentAdjustorFactory;
using test_support::EmissionCount;
using test_support::GameInstallation;
using test_support::runOperationsUntil;
using test_support::StandInStart;
using zelmod_handling::ModsDetector;
using zelmod_handling::ModsManager;
namespace platforms = fundamentals::platforms;

// Starts of this edition are recorded at the installation's gamePath, those of "Hollow Pact" at
// its editionPath.
const ExecutableDescription defaultEdition(QStringLiteral("default"));
const QString epicToken = QStringLiteral("epic-refresh-token-0123456789abcdef");

// The system's adjustors, but the Epic one hands out a fixed token instead of asking the SDK.
std::unique_ptr<game_handling::SdkArgumentAdjustor> testAdjustor(const SupportedPlatform& platform, bool onSteamDeck)
{
    // Only this platform is replaced; the others go through the real factory, so their cases also
    // test its choice of adjustor.
    if (platform == platforms::epic) {
        return std::make_unique<epic_handling::EpicArgumentAdjustor>([] { return epicToken.toStdString(); });
    }
    return launcher_application::createSdkArgumentAdjustor(platform, onSteamDeck);
}

std::vector<std::string> texts(const QStringList& list)
{
    std::vector<std::string> result;
    for (const QString& text : list) {
        result.push_back(text.toStdString());
    }
    return result;
}

// One initial game with its controller and the application's side of a launch, wired as the
// application wires them; the game is the stand-in program.
class LaunchRig {
public:
    // The launch gets plain pointers to the rig's other members, so these have to exist before it
    // and outlive it. That is why it is created here in the body and declared after them.
    LaunchRig(const GameInstallation& installation, environment::ZelGameId gameId, SupportedPlatform platform,
        QStringList passThrough, bool onSteamDeck = false, SdkArgumentAdjustorFactory factory = &testAdjustor)
        : m_executor("Application executor", 3)
        , controller(gameId, QString::fromStdString(installation.gameFolder()), GameInstallation::executables(),
              std::move(passThrough), nullptr)
        , detector(QString::fromStdString(installation.gameFolder()), nullptr)
        , mods(QString::fromStdString(installation.gameFolder()), nullptr)
    {
        // Opened before the launch is built, which takes the address of the opened settings. The
        // file lies in the installation's own folder, so no setting carries over from one case to
        // the next.
        m_settings = settings::openLauncherSettings(QString::fromStdString(installation.folder().filePath("config")));
        launch = std::make_unique<InitialGameLaunch>(InitialGameLaunch::Parts{.platform = platform,
                                                         .initialGameId = gameId,
                                                         .controller = &controller,
                                                         .modsDetector = &detector,
                                                         .modsManager = &mods,
                                                         .executor = &m_executor,
                                                         .settings = &*m_settings,
                                                         .userIdProvider = [] { return std::uint64_t{7}; },
                                                         .isOnSteamDeck = [onSteamDeck] { return onSteamDeck; },
                                                         .adjustorFactory = std::move(factory)},
            nullptr);
        // Has to be connected before the first request, as the launch and the controller reach
        // each other through these signals.
        connectInitialGameLaunch(hub,
            InitialGameLaunchPeers{.launch = *launch,
                .controller = controller,
                .modsDetector = detector,
                .modsManager = mods,
                .initialGameId = gameId});
        QObject::connect(&controller, &GameLaunchController::launchSucceeded, succeeded.counter());
    }

    // Ends the executor while the launch and the controller still exist. It is declared first and
    // therefore destroyed last, so without this call its operations could outlive the objects
    // their callbacks use.
    ~LaunchRig() { m_executor.shutdown(); }

    // Requests the launch and pumps until the controller reported its outcome.
    bool launchAndWait(const ExecutableDescription& edition)
    {
        // Counted before the request, because a store without adjustment launches within it: a
        // count taken afterwards would already include the outcome, and the wait would look for
        // one more. With two launches done, the wait ends at three. A failed launch ends it too,
        // so true does not mean that the game started; callers check succeeded for that.
        const int before = succeeded.count() + failed.count();
        launch->onLaunchInitialGame(edition);
        return runOperationsUntil(m_executor, [&] { return succeeded.count() + failed.count() > before; });
    }

    [[nodiscard]] QSettings& settings() { return *m_settings; }
    [[nodiscard]] scheduling::OperationExecutor& executor() { return m_executor; }

private:
    scheduling::OperationExecutor m_executor;
    settings::EndingSettings m_settings;

public:
    testing::LaunchHub hub;
    GameLaunchController controller;
    ModsDetector detector;
    ModsManager mods;
    std::unique_ptr<InitialGameLaunch> launch;
    EmissionCount succeeded;
    // Attached to the controller on construction, so it has to be declared after it.
    QSignalSpy failed{&controller, &GameLaunchController::launchFailed};
};

// The game's argv for each store, mods and gamepad state: the stand-in records what it got.
TEST(GameLaunchTest, theGameGetsTheArgumentsOfItsStoreModsAndGamepad)
{
    // The password appears twice so that the Epic case can show that only the first one is
    // removed.
    const QStringList passThrough{QStringLiteral("-windowed"), QStringLiteral("-AUTH_LOGIN=unused"),
        QStringLiteral("-AUTH_PASSWORD=exchange-code"), QStringLiteral("-AUTH_TYPE=exchangecode"),
        QStringLiteral("-AUTH_PASSWORD=second")};
    const std::vector<std::string> kept{"-windowed", "-AUTH_LOGIN=unused", "-AUTH_PASSWORD=exchange-code",
        "-AUTH_TYPE=exchangecode", "-AUTH_PASSWORD=second"};
    struct Case {
        const char* name;
        environment::ZelGameId game;
        SupportedPlatform platform;
        bool onSteamDeck;
        // Runs on the controller before the launch is requested, as the page or Steam Input would
        // have done by then.
        std::function<void(GameLaunchController&)> before;
        std::vector<std::string> expected;
    };
    const auto none = [](GameLaunchController&) {};
    // In the Epic case the login, the first password and the type go and the token is appended:
    // five arguments less three plus one make three. Mods and gamepad arguments come after those
    // passed through.
    const std::vector<Case> cases{
        {"steam, no deck", environment::game_ids::vantor3104, platforms::steam, false, none, kept},
        {"steam deck, mods on", environment::game_ids::vantor3104, platforms::steam, true,
            [](GameLaunchController& controller) { controller.setModsEnabled(true); },
            {"-windowed", "-AUTH_LOGIN=unused", "-AUTH_PASSWORD=exchange-code", "-AUTH_TYPE=exchangecode",
                "-AUTH_PASSWORD=second", "-modded", "-runningOnSteamDeck"}},
        {"epic: first of each credential goes, the token joins", environment::game_ids::vantor3104, platforms::epic,
            false, none, {"-windowed", "-AUTH_PASSWORD=second", "-AUTH_REFRESHTOKEN=" + epicToken.toStdString()}},
        {"grimoval mods off twice", environment::game_ids::grimoval3, SupportedPlatform("niv"), false,
            [](GameLaunchController& controller) {
                // The second call must not add a second "-disablemods".
                controller.setModsEnabled(false);
                controller.setModsEnabled(false);
            },
            {"-windowed", "-AUTH_LOGIN=unused", "-AUTH_PASSWORD=exchange-code", "-AUTH_TYPE=exchangecode",
                "-AUTH_PASSWORD=second", "-disablemods"}},
        {"grimoval mods off then on", environment::game_ids::grimoval3, SupportedPlatform("niv"), false,
            [](GameLaunchController& controller) {
                controller.setModsEnabled(false);
                // Switching on takes "-disablemods" away again and adds nothing in its place: this
                // game's arguments mention mods only when they are off.
                controller.setModsEnabled(true);
            },
            kept},
        {"vantor mods on then off, page gamepad with quotes", environment::game_ids::vantor3104,
            SupportedPlatform("niv"), false,
            [](GameLaunchController& controller) {
                controller.setModsEnabled(true);
                // The other way round from the game above: this one gets "-modded" when mods are
                // on, and switching them off removes it without adding "-disablemods".
                controller.setModsEnabled(false);
                // Quotes inside the name are passed on as they are, without escaping, between the
                // quotes that surround the whole name.
                controller.gamepadNameChanged(QStringLiteral("Pad \"Pro\" 2"));
            },
            {"-windowed", "-AUTH_LOGIN=unused", "-AUTH_PASSWORD=exchange-code", "-AUTH_TYPE=exchangecode",
                "-AUTH_PASSWORD=second", "-launchedWithGamepad=\"Pad \"Pro\" 2\""}},
        {"Steam Input's name wins over the page's", environment::game_ids::tallis, platforms::steam, false,
            [](GameLaunchController& controller) {
                controller.gamepadNameChanged(QStringLiteral("page pad"));
                controller.onSteamInputGamepadUsed(QStringLiteral("steam pad"));
                // For this game the mods switch adds no argument, so the expected list has only
                // the gamepad.
                controller.setModsEnabled(true);
            },
            {"-windowed", "-AUTH_LOGIN=unused", "-AUTH_PASSWORD=exchange-code", "-AUTH_TYPE=exchangecode",
                "-AUTH_PASSWORD=second", "-launchedWithGamepad=\"steam pad\""}},
        {"an empty Steam Input name falls back to the page's", environment::game_ids::tallis, platforms::steam, false,
            [](GameLaunchController& controller) {
                controller.gamepadNameChanged(QStringLiteral("page pad"));
                // An empty name counts as no name, otherwise the argument would hold an empty pair
                // of quotes.
                controller.onSteamInputGamepadUsed(QString());
            },
            {"-windowed", "-AUTH_LOGIN=unused", "-AUTH_PASSWORD=exchange-code", "-AUTH_TYPE=exchangecode",
                "-AUTH_PASSWORD=second", "-launchedWithGamepad=\"page pad\""}},
    };
    for (const Case& item : cases) {
        // A new installation for each case starts with no records, so exactly one start is
        // expected below.
        GameInstallation installation;
        LaunchRig rig(installation, item.game, item.platform, passThrough, item.onSteamDeck);
        item.before(rig.controller);
        ASSERT_TRUE(rig.launchAndWait(defaultEdition)) << item.name;
        ASSERT_EQ(rig.succeeded.count(), 1) << item.name;
        // The controller reports success when the process has started, but the game writes its
        // record by itself some time later, so the record has to be waited for.
        const auto starts = test_support::waitForStandInStarts(installation.gamePath(), 1);
        ASSERT_EQ(starts.size(), 1U) << item.name;
        // Compares the working folder along with the arguments.
        EXPECT_EQ(starts.front(), (StandInStart{installation.gameFolder() + "/bin/x64", item.expected})) << item.name;
    }
}

TEST(GameLaunchTest, aStoreWithoutAdjustmentLaunchesWithoutAnOperation)
{
    GameInstallation installation;
    LaunchRig rig(installation, environment::game_ids::vantor3104, platforms::steam, {QStringLiteral("-windowed")});
    // Called directly and not through launchAndWait, which would pump the executor and so hide an
    // operation that should not be there.
    rig.launch->onLaunchInitialGame(defaultEdition);
    // Started within the request: no executor pass was needed.
    EXPECT_EQ(rig.succeeded.count(), 1);
    // An operation still waiting for a pass would show here.
    EXPECT_FALSE(rig.executor().hasOperations());
    EXPECT_EQ(test_support::waitForStandInStarts(installation.gamePath(), 1).size(), 1U);
}

// Repeated launches: nothing is added twice, and a changed gamepad name replaces the old argument.
TEST(GameLaunchTest, laterLaunchesAddNothingTwiceAndReplaceTheGamepadName)
{
    GameInstallation installation;
    LaunchRig rig(installation, environment::game_ids::vantor3104, platforms::epic, {QStringLiteral("-windowed")});
    // The name stays with the controller for all later launches until it is changed, so the second
    // launch carries it without another call.
    rig.controller.gamepadNameChanged(QStringLiteral("first pad"));
    // Each game records its start when it runs: the next launch waits for it, so that the records
    // keep the order of the launches.
    ASSERT_TRUE(rig.launchAndWait(defaultEdition));
    ASSERT_EQ(test_support::waitForStandInStarts(installation.gamePath(), 1).size(), 1U);
    ASSERT_TRUE(rig.launchAndWait(defaultEdition));
    ASSERT_EQ(test_support::waitForStandInStarts(installation.gamePath(), 2).size(), 2U);
    rig.controller.gamepadNameChanged(QStringLiteral("second pad"));
    // Another edition is another program with its own record, so this start appears only under
    // editionPath, and the name given just before it shows only there.
    ASSERT_TRUE(rig.launchAndWait(ExecutableDescription(QStringLiteral("Hollow Pact"))));
    // An empty value takes the gamepad argument away instead of leaving the last name in place.
    rig.controller.gamepadNameChanged(fundamentals::Optional<QString>());
    ASSERT_TRUE(rig.launchAndWait(defaultEdition));
    ASSERT_EQ(rig.succeeded.count(), 4);

    const std::string token = "-AUTH_REFRESHTOKEN=" + epicToken.toStdString();
    const std::string folder = installation.gameFolder() + "/bin/x64";
    // Three of the four launches ran the default edition: the first and the second with the first
    // pad, the fourth without a gamepad. The token and "-windowed" stand once in each, although
    // the store's adjustment ran every time.
    const std::vector<StandInStart> expected{{folder, {"-windowed", token, "-launchedWithGamepad=\"first pad\""}},
        {folder, {"-windowed", token, "-launchedWithGamepad=\"first pad\""}}, {folder, {"-windowed", token}}};
    EXPECT_EQ(test_support::waitForStandInStarts(installation.gamePath(), 3), expected);
    EXPECT_EQ(test_support::waitForStandInStarts(installation.editionPath(), 1),
        (std::vector<StandInStart>{{installation.gameFolder() + "/bin/pact edition",
            {"-windowed", token, "-launchedWithGamepad=\"second pad\""}}}));
}

// An adjustor whose queries block until released, or fail.
class GatedAdjustor : public game_handling::SdkArgumentAdjustor {
public:
    // Shared by the test and the adjustor on the worker. One condition variable serves both
    // directions: asked tells the test that the worker has reached the query, open tells the
    // worker to go on.
    struct Gate {
        std::mutex mutex; // guards open and asked
        std::condition_variable changed;
        bool open = false;
        bool asked = false;
    };

    GatedAdjustor(std::shared_ptr<Gate> gate, bool fails)
        : m_gate(std::move(gate))
        , m_fails(fails)
    {
    }

    [[nodiscard]] SupportedPlatform platform() const override { return SupportedPlatform("gated"); }
    // Makes the launch ask the store through an operation on the executor instead of starting the
    // game within the request.
    [[nodiscard]] bool shouldAdjustArguments() const override { return true; }
    [[nodiscard]] QStringList argumentsToAdd() const override
    {
        std::unique_lock lock(m_gate->mutex);
        // Set before the wait below; the other way round, the test would wait for asked and the
        // worker for open, and neither would go on.
        m_gate->asked = true;
        m_gate->changed.notify_all();
        // Gives up the mutex while waiting, so the test can take it to open the gate. The
        // condition also covers a gate that is already open.
        m_gate->changed.wait(lock, [this] { return m_gate->open; });
        // Fails only once the gate is open, so a failure also reaches the main thread after the
        // list has been changed there.
        if (m_fails) {
            throw std::runtime_error("The store did not answer.");
        }
        return {QStringLiteral("-store")};
    }
    // Names an argument that the test passes through, so the final list shows whether the store's
    // changes were applied.
    [[nodiscard]] QStringList argumentsToRemove() const override { return {QStringLiteral("-windowed")}; }

private:
    std::shared_ptr<Gate> m_gate;
    bool m_fails;
};

// While the worker waits for the store, the main thread changes the list (the mods switch); the
// store's changes are applied afterwards on the main thread, and a failed adjustment still launches.
TEST(GameLaunchTest, theStoreAdjustmentAppliesOnTheMainThreadAfterTheWorkerAsked)
{
    // When the store answers, "-windowed", "+map", "-modded" loses the first and gains "-store" at
    // the end. When it fails, the list stays as the main thread left it. That "-modded" survives
    // in both runs shows that the worker's result does not replace the list with an earlier copy.
    for (const bool fails : {false, true}) {
        GameInstallation installation;
        auto gate = std::make_shared<GatedAdjustor::Gate>();
        LaunchRig rig(installation, environment::game_ids::vantor3104, SupportedPlatform("gated"),
            {QStringLiteral("-windowed"), QStringLiteral("+map")}, false,
            [gate, fails](const SupportedPlatform&, bool) { return std::make_unique<GatedAdjustor>(gate, fails); });
        // In place before the launch, so that the message of a failed adjustment is caught.
        test_support::DefaultLoggerCapture log;

        rig.launch->onLaunchInitialGame(defaultEdition);
        {
            // Without this wait the mods switch could come before the worker's query, and the test
            // would no longer cover a change made during it.
            std::unique_lock lock(gate->mutex);
            gate->changed.wait(lock, [&] { return gate->asked; });
        }
        rig.controller.setModsEnabled(true);
        // The worker is still held at the gate, so nothing from the store is in the list yet.
        EXPECT_EQ(texts(rig.controller.arguments()), (std::vector<std::string>{"-windowed", "+map", "-modded"}));
        {
            // Changing open under the mutex keeps the worker from missing the notification between
            // its check and its sleep.
            const std::lock_guard lock(gate->mutex);
            gate->open = true;
        }
        gate->changed.notify_all();
        // Pumping on this thread is what applies the store's result and then starts the game.
        ASSERT_TRUE(runOperationsUntil(rig.executor(), [&] { return rig.succeeded.count() == 1; }));

        const std::vector<std::string> expected = fails ? std::vector<std::string>{"-windowed", "+map", "-modded"}
                                                        : std::vector<std::string>{"+map", "-modded", "-store"};
        EXPECT_EQ(test_support::waitForStandInStarts(installation.gamePath(), 1).front().arguments, expected);
        // Compared with fails, so the message is required after a failure and must be absent after
        // a success.
        EXPECT_EQ(log.contains("There was an error while trying to adjust the SDK arguments for the initial game. "
                               "The store did not answer."),
            fails);
    }
}

} // namespace
} // namespace zel::launcher
