#include "zel/frontend_contexts/ContextRegistration.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/launcher/Application.h"
#include "zel/launcher/FrontendLoadWatch.h"
#include "zel/launcher/MainWindow.h"
#include "zel/launcher/PageIds.h"

#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/common/ScopedEnvironmentVariable.h"

#include <QtCore/QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::launcher {
namespace {

using namespace std::chrono_literals;

// The page's channels in the order the page gets them.
constexpr const char* expectedChannels[] = {
    "application",
    "applicationWindow",
    "authentication",
    "configuration",
    "game",
    "gamepad",
    "goodies",
    "log",
    "metrics",
    "mods",
    "store",
    "system",
    "user",
};

TEST(ContextRegistration, theContextsAreRegisteredInChannelNameOrderWithOnlyTheApplicationInitialised)
{
    QObject owner;
    ContextInputs inputs;
    inputs.gameId = environment::game_ids::vantor3104;
    inputs.platform = fundamentals::platforms::steam;
    (void)makeContexts(owner, inputs);

    const auto registrations = collectContextRegistrations(owner);
    std::vector<std::string> names;
    for (const auto& registration : registrations) {
        names.push_back(registration.name.toStdString());
        EXPECT_EQ(registration.initMethod.hasValue(), registration.name == "application") << names.back();
        if (registration.initMethod.hasValue()) {
            EXPECT_EQ(registration.initMethod.value(), "finalizeSetup");
        }
        ASSERT_NE(registration.object, nullptr);
        EXPECT_EQ(registration.object->parent(), &owner);
    }
    EXPECT_EQ(names, std::vector<std::string>(std::begin(expectedChannels), std::end(expectedChannels)));
}

// The load watch over one run of the page, on a clock moved by hand: each row is a sequence of
// events; the fallback launch happens at most once whatever follows.
TEST(FrontendLoadWatch, thePageLoadFallbackFiresAtMostOncePerRun)
{
    enum class Event { LoadStarted, Advance5s, Advance11s, Signalled, TimerFired, LoadFailed, LoadSucceeded };
    struct Row {
        const char* name;
        std::vector<Event> events;
        int reports;
        int failures;
        bool signalled;
    };
    using enum Event;
    const Row rows[] = {
        {"loaded in time", {LoadStarted, Advance5s, Signalled, LoadSucceeded, Advance11s, TimerFired}, 0, 0, true},
        {"signalled before the load started", {Signalled, LoadStarted, Advance11s, Advance5s, TimerFired}, 0, 0, true},
        {"loaded late", {LoadStarted, Advance11s, Advance5s, TimerFired, Signalled}, 1, 1, true},
        {"never answered", {LoadStarted, Advance11s, Advance5s, TimerFired}, 1, 1, false},
        {"failed, then never answered", {LoadStarted, LoadFailed, Advance11s, Advance5s, TimerFired}, 2, 1, false},
        {"failed twice and timed out",
            {LoadStarted, LoadFailed, LoadStarted, LoadFailed, Advance11s, Advance5s, TimerFired}, 3, 1, false},
        {"a timer firing early is no time-out", {LoadStarted, Advance11s, TimerFired}, 0, 0, false},
        {"a restart moves the deadline", {LoadStarted, Advance11s, LoadStarted, Advance5s, TimerFired}, 0, 0, false},
        {"timed out, restarted, timed out again",
            {LoadStarted, Advance11s, Advance5s, TimerFired, LoadStarted, Advance11s, Advance5s, TimerFired}, 2, 1,
            false},
    };
    for (const Row& row : rows) {
        test_support::ManualSteadyClock clock;
        FrontendLoadWatch watch(clock);
        int reports = 0;
        int failures = 0;
        const auto count = [&](FrontendLoadWatch::Outcome outcome) {
            reports += outcome.report ? 1 : 0;
            failures += outcome.fail ? 1 : 0;
        };
        for (const Event event : row.events) {
            switch (event) {
            case LoadStarted:
                (void)watch.loadStarted();
                break;
            case Advance5s:
                clock.advance(5s);
                break;
            case Advance11s:
                clock.advance(11s);
                break;
            case Signalled:
                watch.pageSignalled();
                break;
            case TimerFired:
                count(watch.timerExpired());
                break;
            case LoadFailed:
                count(watch.loadFinished(false));
                break;
            case LoadSucceeded:
                count(watch.loadFinished(true));
                break;
            }
        }
        EXPECT_EQ(reports, row.reports) << row.name;
        EXPECT_EQ(failures, row.failures) << row.name;
        EXPECT_EQ(watch.isSignalled(), row.signalled) << row.name;
    }
}

TEST(FrontendLoadWatch, theTimerLeftIsRoundedUpAndNoneOnceSignalled)
{
    test_support::ManualSteadyClock clock;
    FrontendLoadWatch watch(clock);
    EXPECT_TRUE(watch.loadStarted());
    clock.advance(14'999'999'999ns);
    EXPECT_EQ(watch.remaining(), 1ms);
    watch.pageSignalled();
    EXPECT_EQ(watch.remaining(), 0ms);
    EXPECT_FALSE(watch.loadStarted());
}

// Tests of the whole program on a loaded machine give the page longer; anything but a whole number
// of seconds up to an hour leaves the built-in limit.
TEST(FrontendLoadWatch, theLimitIsTheBuiltInOneUnlessTheVariableGivesSecondsUpToAnHour)
{
    const std::pair<std::optional<std::string>, std::chrono::seconds> rows[] = {
        {std::nullopt, 15s},
        {"120", 120s},
        {"3600", 3600s},
        {"1", 1s},
        {"0", 15s},
        {"-5", 15s},
        {"3601", 15s},
        {"soon", 15s},
        {"", 15s},
    };
    for (const auto& [value, limit] : rows) {
        SCOPED_TRACE(value.value_or("(unset)"));
        const test_support::ScopedEnvironmentVariable variable(FrontendLoadWatch::timeoutVariable, value);
        test_support::ManualSteadyClock clock;
        const FrontendLoadWatch fromEnvironment(clock);
        EXPECT_EQ(fromEnvironment.limit(), limit);

        // The limit given is the one the timer keeps.
        FrontendLoadWatch watch(clock, limit);
        EXPECT_TRUE(watch.loadStarted());
        clock.advance(limit - 1ms);
        EXPECT_EQ(watch.remaining(), 1ms);
        EXPECT_FALSE(watch.timerExpired().report);
        clock.advance(1ms);
        EXPECT_TRUE(watch.timerExpired().fail);
    }
}

TEST(MainWindowGeometry, centringAtConstructionHasNoFloorButAScalingStepKeepsTheTopOnScreen)
{
    struct Row {
        QSize available;
        QSize window;
        QPoint constructed;
        QRect scaled;
    };
    const Row rows[] = {
        {{1920, 1040}, {1000, 800}, {460, 120}, {460, 120, 1000, 800}},
        {{1000, 860}, {1000, 900}, {0, -20}, {0, 0, 1000, 900}},
        // Odd differences truncate toward zero, also below zero.
        {{1001, 801}, {1000, 800}, {0, 0}, {0, 0, 1000, 800}},
        {{800, 600}, {1003, 805}, {-101, -102}, {-101, 0, 1003, 805}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(centredPosition(row.available, row.window), row.constructed);
        EXPECT_EQ(centredScaledGeometry(row.available, row.window), row.scaled);
    }
}

TEST(PageIds, onlyTheLaunchersOwnIdentifiersAreKnown)
{
    EXPECT_TRUE(isKnownGame(environment::ZelGameId(QStringLiteral("grimoval3ModsEditor"))));
    EXPECT_TRUE(isKnownDlc(environment::ZelDlcId(QStringLiteral("vn_hollowPact"))));
    EXPECT_TRUE(isKnownGoodie(environment::ZelGoodieId(QStringLiteral("hopTapes"))));
    EXPECT_TRUE(isKnownPlatform(fundamentals::platforms::eaApp));
    for (const char* id : {"../vantor3104", "Vantor3104", "vantor3104 ", "", "soundtrack/.."}) {
        EXPECT_FALSE(isKnownGame(environment::ZelGameId(QString::fromUtf8(id)))) << id;
        EXPECT_FALSE(isKnownDlc(environment::ZelDlcId(QString::fromUtf8(id)))) << id;
        EXPECT_FALSE(isKnownGoodie(environment::ZelGoodieId(QString::fromUtf8(id)))) << id;
    }
    EXPECT_FALSE(isKnownPlatform(fundamentals::platforms::unknown));
    EXPECT_FALSE(isKnownPlatform(fundamentals::SupportedPlatform(std::string("steam://run/1"))));
    // The page's contexts check against the same tables: what passed them passes here.
    for (const environment::ZelGameId& game : environment::knownGameIds()) {
        EXPECT_TRUE(isKnownGame(game)) << game.text().toStdString();
    }
    for (const environment::ZelDlcId& dlc : environment::knownDlcIds()) {
        EXPECT_TRUE(isKnownDlc(dlc)) << dlc.text().toStdString();
    }
}

TEST(GamesDetected, minimumVersionsComeOnlyForOtherGamesOfTheLaunchersPlatform)
{
    using environment::ZelGameId;
    const game_handling::DetectedGames detected{
        {fundamentals::platforms::steam,
            {environment::game_ids::vantor3104, environment::game_ids::grimoval3, environment::game_ids::tallis}},
        {fundamentals::platforms::epic, {environment::game_ids::tallisLoneSeer}},
    };
    std::vector<std::string> asked;
    const auto minimum = [&asked](const ZelGameId& game) -> fundamentals::Optional<game_handling::GameVersion> {
        asked.push_back(game.text().toStdString());
        if (game == environment::game_ids::tallis) {
            return {};
        }
        return game_handling::GameVersion(QStringLiteral("1.2.3"));
    };
    const auto versions = minimumVersionsOfDetectedGames(
        detected, fundamentals::platforms::steam, environment::game_ids::vantor3104, minimum);
    EXPECT_EQ(asked, (std::vector<std::string>{"grimoval3", "tallis"}));
    ASSERT_EQ(versions.size(), 1U);
    EXPECT_EQ(versions.at(environment::game_ids::grimoval3).text(), "1.2.3");
    EXPECT_TRUE(minimumVersionsOfDetectedGames(
        detected, fundamentals::platforms::niv, environment::game_ids::vantor3104, minimum)
                    .empty());
}

} // namespace
} // namespace zel::launcher
