/*
 * Checks the object through which the launcher page reads its game's data and asks for launches.
 * The fixture turns the three launch signals into text lines in one shared list, so a test can
 * compare the events of a call and their order in a single step. Requests enter through the launch
 * methods the page calls, and results from the launcher enter through the on... methods; both end
 * in signals, properties and log lines. The tests also pin when a change signal is sent: detected
 * games on each report, last played executables on a real difference.
 */
#include "zel/launcher_frontend/external/launcher_frontend/GameContext.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/LogLines.h"

#include <QtCore/QMetaProperty>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::launcher_frontend {
namespace {

using configuration::ExecutableDescription;
using environment::ZelGameId;
using fundamentals::Optional;
using fundamentals::SupportedPlatform;
using game_handling::GameData;

ExecutableDescription edition(const char* text)
{
    return ExecutableDescription(QString::fromUtf8(text));
}

ZelGameId game(const char* text)
{
    return ZelGameId(QString::fromUtf8(text));
}

// The member order matters. The log capture comes first, so it is in place before the context is
// built and stays until the context is gone. The window is the context's QObject parent and
// deletes it, which is why the context is a plain pointer that no test may delete. The constructor
// body connects the signals after all members exist, so the lambdas can write to the event list
// through this.
class GameContextTest : public ::testing::Test {
protected:
    GameContextTest()
    {
        QObject::connect(context, &GameContext::launchNonInitialGameRequested,
            [this](const SupportedPlatform& platform, const ZelGameId& id) {
                events.push_back(fmt::format("launch {} {}", platform.value(), id));
            });
        QObject::connect(
            context, &GameContext::launchInitialGameRequested, [this](const ExecutableDescription& executable) {
                events.push_back(fmt::format("initial {}", executable));
            });
        // The failure signal carries plain strings, while the two request signals above carry
        // typed values that are formatted here.
        QObject::connect(context, &GameContext::launchFailed, [this](const QString& platform, const QString& id) {
            events.push_back(fmt::format("failed {} {}", platform, id));
        });
    }

    // Builds a context that belongs to the given parent. Game id, platform and the three editions
    // are fixed, and the rest is up to the test. The editions are passed as Standard, Deluxe,
    // Anniversary, deliberately out of alphabetical order, so that a test can tell sorted output
    // from output in the order given.
    [[nodiscard]] static GameContext* make(
        Optional<std::string> version, Optional<GameData> character, Optional<QString> editionName, QObject* parent)
    {
        return new GameContext(QStringLiteral("vantor3104"), QStringLiteral("epic"), std::move(version),
            std::move(character), {edition("Standard"), edition("Deluxe"), edition("Anniversary")},
            std::move(editionName), parent);
    }

    test_support::DefaultLoggerCapture log;
    std::unique_ptr<QObject> window = std::make_unique<QObject>();
    // The character here is present but empty, which is a different case from no character at all:
    // the gender then reads as the text "<NULL>" and not as a null variant.
    GameContext* context = make(Optional<std::string>("4.0.1"), Optional<GameData>(GameData{}),
        Optional<QString>(QStringLiteral("Deluxe")), window.get());
    std::vector<std::string> events;
};

// Reads the properties by name through the meta-object, as a page does, so a renamed property
// fails here even if the C++ getter still works.
TEST_F(GameContextTest, identityPropertiesAsThePageReadsThem)
{
    struct Case {
        const char* name;
        QVariant value;
        // Whether the property is declared CONSTANT, which tells a binding that the value will not
        // change and needs no notify signal.
        bool constant;
    };
    const std::vector<Case> cases{
        {"gameId", QStringLiteral("vantor3104"), false},
        {"platform", QStringLiteral("epic"), false},
        // Character data without a body gender.
        {"characterBodyGender", QStringLiteral("<NULL>"), false},
        {"gameVersion", QStringLiteral("4.0.1"), false},
        // The set's order, not the order given.
        {"executables", QStringList{"Anniversary", "Deluxe", "Standard"}, false},
        {"lastPlayed", QVariant::fromValue(QMap<QString, QString>()), false},
        {"editionName", QStringLiteral("Deluxe"), true},
    };
    const QMetaObject* meta = context->metaObject();
    for (const Case& c : cases) {
        // For an unknown name indexOfProperty gives -1, and property(-1) is an invalid property.
        // The assertion below therefore stops the test before anything is read from it.
        const QMetaProperty property = meta->property(meta->indexOfProperty(c.name));
        ASSERT_TRUE(property.isValid()) << c.name;
        EXPECT_EQ(property.read(context), c.value) << c.name;
        EXPECT_EQ(property.isConstant(), c.constant) << c.name;
        EXPECT_FALSE(property.isWritable()) << c.name;
    }
    // Unlike the properties in the table, this one can be written by the page.
    EXPECT_TRUE(meta->property(meta->indexOfProperty("detectedGames")).isWritable());
    EXPECT_EQ(context->registration().name, "game");
}

// Covers the optional constructor values. Without a character the gender is a null variant; with
// one it is the gender's name. The last case sets the two genders of the character differently,
// Male then Female, and expects "Male", so the first one is what the property shows.
TEST_F(GameContextTest, missingValuesAreNullAndGendersAreNamed)
{
    struct Case {
        Optional<GameData> character;
        QVariant gender;
    };
    const std::vector<Case> cases{
        {{}, QVariant()},
        {Optional<GameData>(GameData{Optional<GameData::Gender>(GameData::Gender::Female), {}}), "Female"},
        {Optional<GameData>(GameData{
             Optional<GameData::Gender>(GameData::Gender::Male), Optional<GameData::Gender>(GameData::Gender::Female)}),
            "Male"},
    };
    for (const Case& c : cases) {
        // Each extra context is a child of the window as well and lives until the fixture is
        // destroyed.
        GameContext* other = make({}, c.character, {}, window.get());
        EXPECT_EQ(other->characterBodyGender(), c.gender);
        EXPECT_TRUE(other->gameVersion().isNull());
        EXPECT_TRUE(other->editionName().isNull());
    }
    // The error text is part of the check, so the exception is caught by hand. Leaving the try
    // block without an exception is reported as a failure by the line after the call.
    try {
        (void)fundamentals::toValueName(static_cast<GameData::Gender>(2));
        ADD_FAILURE() << "no error for 2";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
            "Unrecognised conversion of the strong enumeration type GameData::Gender(2) to its weak type mapping.");
    }
}

// Sends page requests with good and bad values and compares both the signals and the log. The
// platform is checked before the game id: the last case has both wrong, and its error names the
// platform. An empty platform yields no signal at all, while a usable platform with an unknown id
// yields launchFailed.
TEST_F(GameContextTest, launchRequestsFromThePage)
{
    struct Case {
        QString platform;
        QString gameId;
        std::vector<std::string> events;
        // Empty when the request is accepted and no error is logged.
        std::string errorLine;
    };
    const std::vector<Case> cases{
        {"steam", "grimoval3", {"launch steam grimoval3"}, ""},
        {"", "grimoval3", {},
            "Failed to prepare the requested game, grimoval3, for launching. Supported platform value cannot be "
            "empty"},
        // An id that is not a known game never reaches the launcher; the page learns of the failure.
        {"steam", "../../grimoval3", {"failed steam ../../grimoval3"},
            "Failed to prepare the requested game, ../../grimoval3, for launching. The ZEL Game ID '../../grimoval3' "
            "is not a known game."},
        {"", "nonsense", {},
            "Failed to prepare the requested game, nonsense, for launching. Supported platform value cannot be empty"},
    };
    for (const Case& c : cases) {
        const std::string name = c.platform.toStdString() + "/" + c.gameId.toStdString();
        events.clear();
        // The capture keeps growing over the cases, so the lines of one case are those after this
        // count. The count comes from texts() but is applied to logLines(), which works as long as
        // both hold one entry per message.
        const auto before = static_cast<std::ptrdiff_t>(log.texts().size());
        context->launchNonInitialGame(c.platform, c.gameId);
        EXPECT_EQ(events, c.events) << name;
        // The request is logged with the page's own values before they are checked, so this line
        // is expected for refused requests too.
        std::vector<std::string> lines{
            fmt::format("F->N: Requested to launch '{}' on the '{}' platform instead.", c.gameId, c.platform)};
        if (!c.errorLine.empty()) {
            lines.push_back(c.errorLine);
        }
        const std::vector<std::string> all = test_support::logLines(log);
        EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()), lines) << name;
    }

    // An initial launch names an edition instead of a platform and game. The second call goes the
    // other way: a failure reported by the launcher is handed to the page as two strings.
    events.clear();
    context->launchInitialGame(QStringLiteral("Deluxe"));
    context->onLaunchFailed(SupportedPlatform("niv"), game("tallis"));
    EXPECT_EQ(events, (std::vector<std::string>{"initial Deluxe", "failed niv tallis"}));
    EXPECT_TRUE(log.contains("F->N: Requested to launch initial game with description 'Deluxe'."));
}

// Three reports must give three signals, although the second equals the first and the third is
// empty. Suppressing equal reports would break this.
TEST_F(GameContextTest, everyDetectionIsPublishedEvenWhenUnchanged)
{
    QSignalSpy published(context, &GameContext::detectedGamesChanged);
    // The games are given as tallis, grimoval3 and expected back as grimoval3, tallis. The
    // platform without games must stay in the map with an empty list and not be dropped.
    const game_handling::DetectedGames detected{
        {SupportedPlatform("steam"), {game("tallis"), game("grimoval3")}}, {SupportedPlatform("epic"), {}}};

    context->onGamesDetected(detected);
    context->onGamesDetected(detected);
    context->onGamesDetected({});

    ASSERT_EQ(published.count(), 3);
    const QVariantMap expected{{"epic", QStringList()}, {"steam", QStringList{"grimoval3", "tallis"}}};
    EXPECT_EQ(published.at(0).at(0).toMap(), expected);
    EXPECT_EQ(published.at(1).at(0).toMap(), expected);
    EXPECT_TRUE(published.at(2).at(0).toMap().isEmpty());
    EXPECT_TRUE(context->detectedGames().isEmpty());
    // One line per platform and report: two reports of two platforms make four lines, and the
    // empty report adds none. A platform without games is logged as [''].
    EXPECT_EQ(test_support::logLines(log),
        (std::vector<std::string>{"N->F: Games detected for platform 'epic': [''].",
            "N->F: Games detected for platform 'steam': ['grimoval3', 'tallis'].",
            "N->F: Games detected for platform 'epic': [''].",
            "N->F: Games detected for platform 'steam': ['grimoval3', 'tallis']."}));

    // The page's own write is kept without an announcement.
    context->setDetectedGames(expected);
    EXPECT_EQ(context->detectedGames(), expected);
    EXPECT_EQ(published.count(), 3);
}

// A report is compared with the stored map. The empty one equals the starting state and is silent,
// the first filled one is sent, its repetition is silent, and the one where tallis moves from Gog
// to Deluxe is sent. Four calls therefore give two signals.
TEST_F(GameContextTest, lastPlayedIsAnnouncedWholeWhenAnEntryChanged)
{
    QSignalSpy published(context, &GameContext::lastPlayedChanged);
    const LastPlayedExecutables first{{game("grimoval3"), edition("Standard")}, {game("tallis"), edition("Gog")}};
    LastPlayedExecutables second = first;
    second[game("tallis")] = edition("Deluxe");

    context->onLastPlayedChanged({});
    context->onLastPlayedChanged(first);
    context->onLastPlayedChanged(first);
    context->onLastPlayedChanged(second);

    ASSERT_EQ(published.count(), 2);
    // Unpacks the map carried by the signal with the given index; the count asserted above makes
    // the indexes 0 and 1 valid.
    const auto sent = [&published](int index) { return published.at(index).at(0).value<QMap<QString, QString>>(); };
    EXPECT_EQ(sent(0), (QMap<QString, QString>{{"grimoval3", "Standard"}, {"tallis", "Gog"}}));
    // The unchanged grimoval3 entry is sent along, so a receiver can replace its whole map.
    EXPECT_EQ(sent(1), (QMap<QString, QString>{{"grimoval3", "Standard"}, {"tallis", "Deluxe"}}));
    EXPECT_EQ(context->lastPlayed(), sent(1));
}

} // namespace
} // namespace zel::launcher_frontend
