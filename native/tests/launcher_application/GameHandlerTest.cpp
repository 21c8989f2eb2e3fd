/*
 * Checks how the game handler finds games across stores, launches them, records a launch and picks
 * the installed edition. Fake detectors and launchers are collected in a StoreIntegration that is
 * moved into the handler. Detectors run on threads of their own and their joint answer arrives
 * through the event loop, so a test has to process events before it looks at the result; launches
 * are done when the call returns. FinishLine and Gate put the detector threads into a known order,
 * and the objects that those threads refer to must outlive them.
 */
#include "zel/launcher_application/GameHandler.h"

#include "zel/fundamentals/Platforms.h"
#include "zel/json/Parsing.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/platform/RecordingDesktopStarter.h"
#include "tests/support/stand_in_programs/LaunchTesting.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace zel::launcher_application {
namespace {

using environment::ZelGameId;
using fundamentals::SupportedPlatform;
using test_support::DefaultLoggerCapture;
namespace platforms = fundamentals::platforms;
namespace ids = environment::game_ids;

// Counts finished detections so that a detector can wait for the others to finish first. A
// detection counts when its thread ends, so that its answer has been taken by then.
class FinishLine {
public:
    void finished()
    {
        const std::lock_guard lock(m_mutex);
        // Changed under the lock, so a waiter cannot miss the change between checking the count
        // and going to sleep.
        ++m_finished;
        m_changed.notify_all();
    }
    // False when the count was not reached in time (a detection that ran the detectors one
    // after the other would never get there).
    [[nodiscard]] bool waitFor(int count)
    {
        std::unique_lock lock(m_mutex);
        // The condition is checked before sleeping and after each wake-up, so a count reached
        // earlier returns at once. On a timeout the result is the condition's last value.
        return m_changed.wait_for(lock, test_support::waitLimit, [&] { return m_finished >= count; });
    }

private:
    // Guards m_finished, which the detector threads and the waiting thread share.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_finished = 0;
};

// Holds a detector until it is opened: a store that does not answer. The bound only keeps a
// detection that waits for it from hanging the test.
class Gate {
public:
    // There is no way to close it again: once open, later calls of pass() return at once.
    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        // The result is dropped on purpose: after the time limit the detector goes on just as if
        // the gate had been opened.
        m_changed.wait_for(lock, test_support::waitLimit, [&] { return m_open; });
    }

private:
    std::mutex m_mutex; // guards m_open
    std::condition_variable m_changed;
    bool m_open = false;
};

// A detector whose answer is a function of the test's choice, which may return games, block or
// throw. It runs on the detection's thread, so whatever it captures by reference must live until
// that thread is done.
class FakeDetector : public game_handling::GameDetector {
public:
    FakeDetector(SupportedPlatform platform, std::function<std::set<ZelGameId>()> behaviour, FinishLine* line = nullptr)
        : m_platform(std::move(platform))
        , m_behaviour(std::move(behaviour))
        , m_line(line)
    {
    }
    std::set<ZelGameId> detect() override
    {
        // Its destructor does the counting. For a thread-local object that runs at the thread's
        // exit, later than the return from detect() and the handling of its answer there.
        struct ThreadEnd {
            FinishLine* line = nullptr;
            ~ThreadEnd()
            {
                // A detector made without a finish line is not counted.
                if (line != nullptr) {
                    line->finished();
                }
            }
        };
        // One object for each thread, not for each call: a thread that ran several detectors would
        // count once, at its end.
        thread_local ThreadEnd end;
        // Set before the behaviour runs, so that a detector that throws is counted too.
        end.line = m_line;
        return m_behaviour();
    }
    SupportedPlatform platform() const override { return m_platform; }

private:
    SupportedPlatform m_platform;
    std::function<std::set<ZelGameId>()> m_behaviour;
    // Not owned, and may be null. The finish line must outlive the detector's thread.
    FinishLine* m_line;
};

// Writes down the games it is asked to launch, or throws in place of a store that fails.
class FakeLauncher : public game_handling::GameLauncher {
public:
    FakeLauncher(SupportedPlatform platform, std::vector<ZelGameId>& launched, bool fails = false)
        : m_platform(std::move(platform))
        , m_launched(launched)
        , m_fails(fails)
    {
    }
    void launch(const ZelGameId& gameId) override
    {
        // Throws before the game is noted, so a failed launch leaves no entry in the list.
        if (m_fails) {
            throw std::runtime_error("The store did not answer.");
        }
        m_launched.push_back(gameId);
    }
    SupportedPlatform platform() const override { return m_platform; }

private:
    SupportedPlatform m_platform;
    // Refers to the list of the fixture, which several launchers share. It holds the launches in
    // the order of the calls.
    std::vector<ZelGameId>& m_launched;
    bool m_fails;
};

// Gives the detector lambdas a return type that can be deduced, which a bare braced list would
// not. An empty list gives an empty set, meaning a store that answered and has no games.
std::set<ZelGameId> gameSet(std::initializer_list<ZelGameId> list)
{
    return std::set<ZelGameId>(list);
}

class GameHandlerTest : public ::testing::Test {
protected:
    // A handler for an Epic installation whose stores launch into `launched`.
    std::unique_ptr<GameHandler> makeHandler(StoreIntegration stores,
        std::set<configuration::GameEdition> editions = {}, const SupportedPlatform& platform = platforms::epic)
    {
        // The temporary folder stands in for the installation: the DLC folders of the edition test
        // are looked up below it. The launch record has a path of its own.
        return std::make_unique<GameHandler>(QString::fromStdString(folder.path()), platform, std::move(editions),
            std::move(stores), NonInitialLaunchFile(recordPath), nullptr);
    }

    // Each pair names a store and says whether its launches fail. Stores left out have no launcher
    // at all, which is a case the tests use.
    StoreIntegration launchersFor(std::initializer_list<std::pair<SupportedPlatform, bool>> platformsAndFailure)
    {
        StoreIntegration stores;
        for (const auto& [platform, fails] : platformsAndFailure) {
            stores.launchers.push_back(std::make_unique<FakeLauncher>(platform, launched, fails));
        }
        return stores;
    }

    // Reads the record anew from the disk at each call, and is empty when the file cannot be
    // opened.
    [[nodiscard]] fundamentals::Optional<Poco::JSON::Object> record() const
    {
        QFile file(QString::fromStdString(recordPath));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return json::parseObject(file.readAll().toStdString());
    }

    // Has to stand before recordPath, whose initial value is made from it; members are initialised
    // in the order of their declaration.
    test_support::TemporaryFolder folder;
    std::string recordPath = folder.filePath("config/non-initial-launch.json");
    std::vector<ZelGameId> launched;
    DefaultLoggerCapture capture;
};

TEST_F(GameHandlerTest, aFailingOrSlowStoreHidesNoOtherStore)
{
    FinishLine line;
    StoreIntegration stores;
    // Steam answers only after the three others have finished: they ran alongside it. A second
    // Steam detector that finishes first wins the platform.
    stores.detectors.push_back(std::make_unique<FakeDetector>(
        platforms::steam,
        [&] {
            // The three are epic, origin, which throws, and the second steam detector. The eaApp
            // detector has no finish line and is not waited for. If the detectors ran one after
            // the other, this first one would run into the time limit.
            EXPECT_TRUE(line.waitFor(3)) << "the detectors did not run at the same time";
            return gameSet({ids::tallis});
        },
        &line));
    stores.detectors.push_back(std::make_unique<FakeDetector>(
        platforms::epic,
        [] {
            return gameSet({ids::vantor3104, ids::grimoval3});
        },
        &line));
    // The return type is spelled out because a body that only throws would be deduced as void.
    stores.detectors.push_back(std::make_unique<FakeDetector>(
        platforms::origin, []() -> std::set<ZelGameId> { throw std::runtime_error("manifest unreadable"); }, &line));
    stores.detectors.push_back(std::make_unique<FakeDetector>(
        platforms::steam, [] { return gameSet({ids::grimoval3}); }, &line));
    // Answers with an empty set, which must still show up in the result as a store without games.
    stores.detectors.push_back(std::make_unique<FakeDetector>(platforms::eaApp, [] { return gameSet({}); }));
    auto handler = makeHandler(std::move(stores));
    std::vector<game_handling::DetectedGames> emitted;
    QObject::connect(handler.get(), &GameHandler::gamesDetected,
        [&](const game_handling::DetectedGames& detected) { emitted.push_back(detected); });

    handler->detectGames();

    // Origin failed and has no entry at all, unlike eaApp with its empty one. Steam has the set of
    // the detector that finished first, so tallis from the slower one is dropped and the two are
    // not merged.
    const game_handling::DetectedGames expected{{platforms::epic, gameSet({ids::vantor3104, ids::grimoval3})},
        {platforms::steam, gameSet({ids::grimoval3})}, {platforms::eaApp, gameSet({})}};
    ASSERT_TRUE(test_support::processEventsUntil([&] { return !emitted.empty(); }));
    // One more round of events gives a surplus signal the chance to arrive, so that the count of
    // one below means something.
    QCoreApplication::processEvents();
    ASSERT_EQ(emitted.size(), 1U);
    EXPECT_EQ(emitted[0], expected);
    EXPECT_EQ(handler->detectedGames(), expected);
    EXPECT_TRUE(capture.contains(
        "Failed to detect installed games on the platform 'origin'. manifest unreadable", Poco::Message::PRIO_WARNING));
    EXPECT_TRUE(capture.contains("Detecting games on steam."));
}

TEST_F(GameHandlerTest, aStoreThatDoesNotAnswerHoldsNeitherTheEventLoopNorTheHandlersEnd)
{
    // Declared before the handler, like the finish line: the detector threads refer to both and
    // may still run while the handler is being destroyed.
    Gate gate;
    FinishLine line;
    const auto withHungSteam = [&] {
        StoreIntegration stores;
        stores.detectors.push_back(std::make_unique<FakeDetector>(
            platforms::steam,
            [&] {
                gate.pass();
                return gameSet({ids::tallis});
            },
            &line));
        stores.detectors.push_back(std::make_unique<FakeDetector>(
            platforms::epic, [] { return gameSet({ids::grimoval3}); }, &line));
        return stores;
    };

    // The window's events are served while Steam hangs; its late answer still comes, on the main thread.
    auto handler = makeHandler(withHungSteam());
    std::vector<game_handling::DetectedGames> emitted;
    QObject::connect(handler.get(), &GameHandler::gamesDetected, [&](const game_handling::DetectedGames& detected) {
        // Slots connected this way run on the thread that emits, so this shows that the handler
        // emits on the main thread and not on a detector's.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        emitted.push_back(detected);
    });
    handler->detectGames();
    bool served = false;
    // Queued behind the start of the detection. It can only be served if detectGames() has
    // returned and the event loop is free, while the gate is still shut.
    QMetaObject::invokeMethod(
        handler.get(), [&] { served = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(test_support::processEventsUntil([&] { return served; }));
    // Waits for epic's thread to end. Its answer is in by then, yet nothing may be emitted: the
    // stores' answers are published together, once the last one has come.
    ASSERT_TRUE(line.waitFor(1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(emitted.empty());
    EXPECT_TRUE(handler->detectedGames().empty());
    // Lets Steam answer. Until here the checks have relied on its detector being held.
    gate.open();
    ASSERT_TRUE(test_support::processEventsUntil([&] { return !emitted.empty(); }));
    const game_handling::DetectedGames expected{
        {platforms::steam, gameSet({ids::tallis})}, {platforms::epic, gameSet({ids::grimoval3})}};
    EXPECT_EQ(emitted, std::vector<game_handling::DetectedGames>{expected});
    EXPECT_EQ(handler->detectedGames(), expected);

    // A handler that goes while Steam hangs goes at once; the answer that comes later finds no one.
    Gate second;
    // Stands outside the block below, because the detector's thread lives longer than the handler
    // made there.
    FinishLine secondLine;
    {
        StoreIntegration stores;
        stores.detectors.push_back(std::make_unique<FakeDetector>(
            platforms::steam,
            [&] {
                second.pass();
                return gameSet({ids::tallis});
            },
            &secondLine));
        auto leaving = makeHandler(std::move(stores));
        int leavingEmitted = 0;
        QObject::connect(leaving.get(), &GameHandler::gamesDetected, [&] { ++leavingEmitted; });
        leaving->detectGames();
        // Destroys the handler with its detection still open: the gate is shut, so Steam cannot
        // have answered yet.
        leaving.reset();
        EXPECT_EQ(leavingEmitted, 0);
    }
    // Frees the detector that was left behind. Waiting for its thread afterwards keeps the gate
    // and the finish line alive for as long as it uses them.
    second.open();
    ASSERT_TRUE(secondLine.waitFor(1));
    // If the late answer left an event behind, it is delivered here, after the handler is gone,
    // and must do no harm.
    QCoreApplication::processEvents();

    // A handler without detectors answers too, on the event loop.
    auto empty = makeHandler({});
    bool emptyAnswered = false;
    QObject::connect(empty.get(), &GameHandler::gamesDetected,
        [&](const game_handling::DetectedGames& detected) { emptyAnswered = detected.empty(); });
    empty->detectGames();
    // Even with nothing to ask, the answer does not come from within detectGames(). A caller may
    // therefore rely on the signal arriving later, through the event loop.
    EXPECT_FALSE(emptyAnswered);
    EXPECT_TRUE(test_support::processEventsUntil([&] { return emptyAnswered; }));
}

TEST_F(GameHandlerTest, aNonInitialLaunchLeavesItsRecordAndAFailedOneRemovesIt)
{
    // An earlier record with one key too many. The check of the keys below shows that a new launch
    // replaces the file and does not merge into it.
    folder.writeFile("config/non-initial-launch.json", R"({"gameId": "old", "platform": "niv", "extra": 1})");
    // Niv launches, steam fails, and epic has no launcher: the three outcomes that the test goes
    // through.
    auto handler = makeHandler(launchersFor({{platforms::niv, false}, {platforms::steam, true}}));
    std::vector<std::string> events;
    QObject::connect(handler.get(), &GameHandler::launchSucceeded,
        [&](const SupportedPlatform& platform, const ZelGameId& game,
            const fundamentals::Optional<configuration::ExecutableDescription>& executable) {
            // The suffix would appear if an executable were handed over. The expected events have
            // none.
            events.push_back("succeeded " + platform.value() + " " + game.text().toStdString()
                + (executable.hasValue() ? " with executable" : ""));
        });
    QObject::connect(
        handler.get(), &GameHandler::launchFailed, [&](const SupportedPlatform& platform, const ZelGameId& game) {
            events.push_back("failed " + platform.value() + " " + game.text().toStdString());
        });

    handler->onLaunchNonInitialGame(platforms::niv, ids::tallisLoneSeer);

    EXPECT_EQ(launched, std::vector<ZelGameId>{ids::tallisLoneSeer});
    const auto written = record();
    ASSERT_TRUE(written.hasValue());
    std::vector<std::string> keys;
    written.value().getNames(keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"gameId", "platform"}));
    EXPECT_EQ(written.value().getValue<std::string>("gameId"), "tallisLoneSeer");
    EXPECT_EQ(written.value().getValue<std::string>("platform"), "niv");

    // The store that fails and the store without a launcher both take the record away.
    handler->onLaunchNonInitialGame(platforms::steam, ids::grimoval3);
    // The record left by the niv launch is gone again, so a failed launch does not leave the file
    // of an earlier one behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(recordPath)));
    EXPECT_TRUE(capture.contains("Failure launching non-initial game. The store did not answer."));
    // A launch that succeeds writes the record again, so that the epic launch after it has
    // something to remove.
    handler->onLaunchNonInitialGame(platforms::niv, ids::tallis);
    handler->onLaunchNonInitialGame(platforms::epic, ids::grimoval3);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(recordPath)));
    EXPECT_TRUE(capture.contains("Failure launching non-initial game. Error Message: Failed to locate a registered "
                                 "launcher for the 'epic' platform.",
        Poco::Message::PRIO_ERROR));

    // One signal for each of the four launches, in order. A store without a launcher is reported
    // just like one that fails.
    EXPECT_EQ(events,
        (std::vector<std::string>{"succeeded niv tallisLoneSeer", "failed steam grimoval3", "succeeded niv tallis",
            "failed epic grimoval3"}));
}

TEST_F(GameHandlerTest, aRecordThatCannotBeWrittenDoesNotStopTheLaunch)
{
    // A folder stands where the record's folder should be: nothing can be written there.
    folder.writeFile("config", "a file, not a folder");
    auto handler = makeHandler(launchersFor({{platforms::niv, false}}));
    int succeeded = 0;
    QObject::connect(handler.get(), &GameHandler::launchSucceeded, [&] { ++succeeded; });

    handler->onLaunchNonInitialGame(platforms::niv, ids::tallis);

    // Writing the record failed and was logged as an error, but the launch still took place and
    // was reported as a success.
    EXPECT_EQ(succeeded, 1);
    EXPECT_EQ(launched, std::vector<ZelGameId>{ids::tallis});
    EXPECT_TRUE(capture.contains("Failed to suppress launcher for 'tallis' on 'niv': Error Message: Failed to "
                                 "serialize JSON file",
        Poco::Message::PRIO_ERROR));
}

TEST_F(GameHandlerTest, theModsEditorIsLaunchedFromWhicheverStoreHasIt)
{
    const auto& editor = ids::grimoval3ModsEditor;
    struct EditorCase {
        const char* label;
        game_handling::DetectedGames detected;
        // Only epic's launcher can be made to fail; steam's launches succeed in all cases.
        bool epicLaunchFails;
        std::vector<ZelGameId> expectedLaunches;
        std::vector<std::string> lines;
    };
    // Epic is the handler's own store here, so it is asked first and the others only when it lacks
    // the editor. Before any detection there is no entry for epic to look up, and the lookup's
    // error ends in the log instead of reaching the caller. A launch that fails is not tried on
    // another store.
    const std::vector<EditorCase> cases = {
        {"before any detection", {}, false, {},
            {"Failure while launching Grimoval3 ModsEditor. invalid map<K, T> key"}},
        {"on the initial game's store", {{platforms::epic, gameSet({editor})}, {platforms::steam, gameSet({editor})}},
            false, {editor}, {"Launching Grimoval3 ModsEditor on epic platform."}},
        {"only on another store", {{platforms::epic, gameSet({ids::grimoval3})}, {platforms::steam, gameSet({editor})}},
            false, {editor},
            {"Grimoval3 ModsEditor not installed on epic platform. Looking on other platforms.",
                "Launching Grimoval3 ModsEditor on steam platform."}},
        {"on no store", {{platforms::epic, gameSet({})}, {platforms::steam, gameSet({ids::grimoval3})}}, false, {},
            {"Cannot find installed Grimoval3 ModsEditor on any platform."}},
        {"on a store without a launcher", {{platforms::epic, gameSet({})}, {platforms::eaApp, gameSet({editor})}},
            false, {},
            {"Failure while launching Grimoval3 ModsEditor. Error Message: Failed to locate a registered launcher "
             "for the 'eaApp' platform."}},
        {"whose launch fails", {{platforms::epic, gameSet({editor})}}, true, {},
            {"Failure while launching Grimoval3 ModsEditor. The store did not answer."}},
    };
    for (const EditorCase& each : cases) {
        SCOPED_TRACE(each.label);
        launched.clear();
        // A capture for each case, so that a line logged in an earlier case cannot satisfy this
        // one.
        DefaultLoggerCapture lines;
        StoreIntegration stores = launchersFor({{platforms::epic, each.epicLaunchFails}, {platforms::steam, false}});
        for (const auto& [platform, found] : each.detected) {
            // The copy is made by name because a structured binding cannot be captured directly in
            // C++17. The detector then owns its set and does not depend on the loop variable.
            stores.detectors.push_back(std::make_unique<FakeDetector>(platform, [found = found] { return found; }));
        }
        auto handler = makeHandler(std::move(stores));
        // With no detectors the detected games would stay empty and the wait below would run into
        // its limit, so the first case starts no detection.
        if (!each.detected.empty()) {
            handler->detectGames();
            ASSERT_TRUE(test_support::processEventsUntil([&] { return !handler->detectedGames().empty(); }));
        }
        // Counts both signals together. Launching the editor emits neither, whether it succeeds or
        // fails, so the log is the only report.
        int emitted = 0;
        QObject::connect(handler.get(), &GameHandler::launchFailed, [&] { ++emitted; });
        QObject::connect(handler.get(), &GameHandler::launchSucceeded, [&] { ++emitted; });

        handler->onLaunchGrimoval3ModsEditor();

        EXPECT_EQ(launched, each.expectedLaunches);
        EXPECT_EQ(emitted, 0);
        for (const std::string& line : each.lines) {
            EXPECT_TRUE(lines.contains(line)) << line;
        }
    }
}

TEST_F(GameHandlerTest, theInstalledEditionIsTheLastByNameWithAllItsDlcFolders)
{
    QDir(QString::fromStdString(folder.path())).mkpath(QStringLiteral("dlc/ep1"));
    QDir(QString::fromStdString(folder.path())).mkpath(QStringLiteral("dlc/ep2"));
    // The path exists but is a file, and an edition that needs it must not count as installed.
    folder.writeFile("dlc/ep3", "a file where the DLC folder should be");
    using Dlcs = configuration::GameEdition::Dlcs;
    const configuration::GameEdition base(
        QStringLiteral("Base"), Dlcs{{QStringLiteral("ep1"), file_system::Path("dlc/ep1")}});
    const configuration::GameEdition complete(QStringLiteral("Complete"),
        Dlcs{{QStringLiteral("ep1"), file_system::Path("dlc/ep1")},
            {QStringLiteral("ep2"), file_system::Path("dlc/ep2")}});
    const configuration::GameEdition deluxe(QStringLiteral("Deluxe"),
        Dlcs{{QStringLiteral("ep2"), file_system::Path("dlc/ep2")},
            {QStringLiteral("ep3"), file_system::Path("dlc/ep3")}});
    // Its DLC is nowhere on the disk, and its name sorts before the others.
    const configuration::GameEdition missing(
        QStringLiteral("Anniversary"), Dlcs{{QStringLiteral("ep9"), file_system::Path("dlc/ep9")}});

    struct EditionCase {
        const char* label;
        std::set<configuration::GameEdition> editions;
        fundamentals::Optional<QString> expected;
    };
    // The names sort as Anniversary, Base, Complete, Deluxe, and the search goes from the last to
    // the first. In the first case Deluxe fails on ep3, then Complete has both ep1 and ep2 and is
    // taken, although Base would fit as well. An edition counts only with all its DLC folders, so
    // the third case gives nothing.
    const std::vector<EditionCase> cases = {
        {"last by name fails, the one before it is complete", {base, complete, deluxe}, QStringLiteral("Complete")},
        {"names decide, not the number of DLCs", {base, missing}, QStringLiteral("Base")},
        {"none complete", {deluxe, missing}, {}},
        {"no editions", {}, {}},
    };
    for (const EditionCase& each : cases) {
        SCOPED_TRACE(each.label);
        auto handler = makeHandler({}, each.editions);
        EXPECT_EQ(handler->installedEdition(), each.expected);
    }
    // The path in the message is the DLC's relative path below the installation folder.
    EXPECT_TRUE(capture.contains("The DLC 'ep3' is not present at '" + folder.path() + "/dlc/ep3'."));
    EXPECT_TRUE(capture.contains("Checking for game edition 'Deluxe'."));
}

TEST(StoreIntegrationTest, aSteamInstallationHasOnlySteamAndAnyOtherEveryStore)
{
    ::platform::desktop_start::RecordingDesktopStarter starter;
    // Generic, because launchers and detectors are of different types and share only platform().
    // It keeps the order of the items.
    const auto platformsOf = [](const auto& items) {
        std::vector<std::string> texts;
        for (const auto& item : items) {
            texts.push_back(item->platform().value());
        }
        return texts;
    };
    const StoreIntegration steam = makeStoreIntegration(platforms::steam, {}, ids::vantor3104, starter);
    EXPECT_EQ(platformsOf(steam.launchers), std::vector<std::string>{"steam"});
    EXPECT_EQ(platformsOf(steam.detectors), std::vector<std::string>{"steam"});

    // Compared as a list, so the order counts too. It is the same for the three installations
    // below: the installation's own store is not moved to the front.
    const std::vector<std::string> everyStore{"epic", "origin", "steam", "niv", "eaApp"};
    for (const SupportedPlatform& platform : {platforms::epic, platforms::niv, platforms::eaApp}) {
        SCOPED_TRACE(platform.value());
        const StoreIntegration stores = makeStoreIntegration(platform, {}, ids::vantor3104, starter);
        EXPECT_EQ(platformsOf(stores.launchers), everyStore);
        EXPECT_EQ(platformsOf(stores.detectors), everyStore);
    }
}

} // namespace
} // namespace zel::launcher_application
