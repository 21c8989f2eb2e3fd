/*
 * Checks the object that shows the page which games have mods switched on and which game version
 * their mods need. The fixture writes the three signals about these two maps into one list of
 * readable events, so that the tests can check their order and their absence. Changes come from
 * the page through the setters or from the application through the on... methods. The tests keep
 * the two apart: a switch flipped by the page also raises a request, while news from the
 * application is at most announced.
 */
#include "zel/launcher_frontend/external/launcher_frontend/ModsContext.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/LogLines.h"

#include <QtCore/QMetaProperty>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zel::launcher_frontend {
namespace {

using environment::ZelGameId;
using fundamentals::Optional;
using game_handling::GameVersion;

const ZelGameId grimoval{QStringLiteral("grimoval3")};
const ZelGameId tallis{QStringLiteral("tallis")};

// The log capture precedes the context so that it covers the context's whole life. The window is
// the context's parent and deletes it. The context starts with one known version, 1.2 for
// grimoval3, which several tests build on.
class ModsContextTest : public ::testing::Test {
protected:
    ModsContextTest()
    {
        // Every signal the context emits, in order, as one readable event each.
        QObject::connect(context, &ModsContext::isModsEnabledChanged,
            [this](const QVariantMap& map) { events.push_back("switches " + describe(map)); });
        QObject::connect(context, &ModsContext::modsEnabledChangeRequested, [this](const ZelGameId& game, bool on) {
            events.push_back("request " + game.text().toStdString() + (on ? "=true" : "=false"));
        });
        // QMap iterates in key order, so the text does not depend on the order of insertion:
        // "versions grimoval3:1.2 tallis:0.9".
        QObject::connect(context, &ModsContext::minGameVersionChanged, [this](const QMap<QString, QString>& map) {
            std::string text = "versions";
            for (auto entry = map.begin(); entry != map.end(); ++entry) {
                text += " " + entry.key().toStdString() + ":" + entry.value().toStdString();
            }
            events.push_back(text);
        });
    }

    // Null is tested before the bool is read, because a null variant converts to false and the two
    // states would look alike. A game without a value reads "tallis=null;".
    static std::string describe(const QVariantMap& map)
    {
        std::string text;
        for (auto entry = map.begin(); entry != map.end(); ++entry) {
            text += entry.key().toStdString() + "=" + (entry->isNull() ? "null" : (entry->toBool() ? "true" : "false"))
                + ";";
        }
        return text;
    }

    test_support::DefaultLoggerCapture log;
    std::unique_ptr<QObject> window = std::make_unique<QObject>();
    ModsContext* context = new ModsContext({{grimoval, GameVersion(QStringLiteral("1.2"))}}, window.get());
    std::vector<std::string> events;
};

TEST_F(ModsContextTest, registersAsModsWithBothPropertiesWritable)
{
    const frontend_contexts::ContextRegistration registration = context->registration();
    EXPECT_EQ(registration.name, "mods");
    EXPECT_FALSE(registration.initMethod.hasValue());
    for (const char* name : {"isModsEnabled", "minGameVersion"}) {
        const QMetaObject* meta = context->metaObject();
        EXPECT_TRUE(meta->property(meta->indexOfProperty(name)).isWritable()) << name;
    }
    // The versions given to the constructor can be read without any detection having run.
    EXPECT_EQ(context->minGameVersion(), (QMap<QString, QString>{{"grimoval3", "1.2"}}));
}

// The page sees the new state before the request goes out, so the switch follows the click without
// waiting for an answer. The order of the two events is part of the check.
TEST_F(ModsContextTest, pageSwitchForANewGameShowsTheChangeThenRequestsIt)
{
    context->setModsEnabled(QStringLiteral("tallis"), true);

    EXPECT_EQ(events, (std::vector<std::string>{"switches tallis=true;", "request tallis=true"}));
    EXPECT_EQ(test_support::logLines(log),
        (std::vector<std::string>{"F->N: setModsEnabled Game: tallis, isEnabled: true",
            "N->F: onModsEnabledChanged(tallis=true) sending to frontend."}));
}

TEST_F(ModsContextTest, pageSwitchToTheStoredValueStillRequests)
{
    // Stores false first; the announcement this causes is then cleared, so that the events below
    // come from the page's call alone.
    context->onModsEnabledChanged(tallis, Optional<bool>(false));
    events.clear();

    context->setModsEnabled(QStringLiteral("tallis"), false);

    // Nothing changed for the page, so no map is sent, but the request must still get through.
    EXPECT_EQ(events, (std::vector<std::string>{"request tallis=false"}));
    EXPECT_TRUE(log.contains("N->F: onModsEnabledChanged(tallis=false) not sending to frontend."));
}

// The steps share one context, and each starts from the value the step before has left. They
// cannot be reordered: the third is silent because the second already stored true.
TEST_F(ModsContextTest, switchChangesFromTheApplication)
{
    struct Step {
        Optional<bool> value;
        std::vector<std::string> expectedEvents;
    };
    const std::vector<Step> steps{
        // A game met with no value yet stays null and silent.
        {{}, {}},
        {Optional<bool>(true), {"switches tallis=true;"}},
        {Optional<bool>(true), {}},
        // Losing the value is a change: null is stored and announced.
        {{}, {"switches tallis=null;"}},
        {Optional<bool>(false), {"switches tallis=false;"}},
    };
    for (const Step& step : steps) {
        events.clear();
        context->onModsEnabledChanged(tallis, step.value);
        EXPECT_EQ(events, step.expectedEvents) << fmt::format("{}", step.value);
    }
    // Asks for the key, not the value: a game stays in the map once it has been met.
    EXPECT_TRUE(context->isModsEnabled().contains(QStringLiteral("tallis")));
    EXPECT_TRUE(log.contains("N->F: onModsEnabledChanged(tallis=<NULL>) sending to frontend."));
}

// New versions are merged into the stored ones and compared entry by entry. An empty report and
// one that repeats 1.2 for grimoval3 leave the map as it was and send nothing.
TEST_F(ModsContextTest, minimumVersionsAnnouncedOnlyWhenOneChanged)
{
    context->onMinGameVersionChanged({});
    context->onMinGameVersionChanged({{grimoval, GameVersion(QStringLiteral("1.2"))}});
    EXPECT_TRUE(events.empty());

    context->onMinGameVersionChanged(
        {{grimoval, GameVersion(QStringLiteral("1.2"))}, {tallis, GameVersion(QStringLiteral("0.9"))}});
    // The signal carries the full map, grimoval3 included, whereas the log names just the entry
    // that changed.
    EXPECT_EQ(events, (std::vector<std::string>{"versions grimoval3:1.2 tallis:0.9"}));
    EXPECT_TRUE(log.contains("N->F: onMinGameVersionChanged(tallis : 0.9)."));
    EXPECT_FALSE(log.contains("N->F: onMinGameVersionChanged(grimoval3"));

    // A game missing from a later detection keeps its version.
    events.clear();
    context->onMinGameVersionChanged({{tallis, GameVersion(QStringLiteral("1.0"))}});
    EXPECT_EQ(events, (std::vector<std::string>{"versions grimoval3:1.2 tallis:1.0"}));
}

// Writing the switches map stores it without a signal. Writing the versions map does signal, but
// not if it equals the stored one: 1.2 is silent and 2.0 is sent.
TEST_F(ModsContextTest, pageWritesStoreDifferentMapsAndOnlyVersionsNotify)
{
    context->setIsModsEnabled({{QStringLiteral("tallis"), true}});
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(context->isModsEnabled().value(QStringLiteral("tallis")), QVariant(true));

    context->setMinGameVersion({{QStringLiteral("grimoval3"), QStringLiteral("1.2")}});
    EXPECT_TRUE(events.empty());
    context->setMinGameVersion({{QStringLiteral("grimoval3"), QStringLiteral("2.0")}});
    EXPECT_EQ(events, (std::vector<std::string>{"versions grimoval3:2.0"}));
}

TEST_F(ModsContextTest, pageRequestsLogAndSignal)
{
    int aborts = 0;
    int errorLogs = 0;
    int editors = 0;
    QObject::connect(context, &ModsContext::modsDeployAbortRequested, [&aborts] { ++aborts; });
    QObject::connect(context, &ModsContext::openModsErrorLogRequested, [&errorLogs] { ++errorLogs; });
    QObject::connect(context, &ModsContext::launchGrimoval3ModsEditorRequested, [&editors] { ++editors; });

    context->abortModsDeploy();
    context->openModsErrorLog();
    context->launchGrimoval3ModsEditor();

    // A sum of 3 alone would also allow 3, 0, 0 or 2, 1, 0. The product of 1 rules these out, so
    // each signal was sent exactly once.
    EXPECT_EQ(aborts + errorLogs + editors, 3);
    EXPECT_EQ(aborts * errorLogs * editors, 1);
    EXPECT_EQ(test_support::logLines(log),
        (std::vector<std::string>{"F->N: Requested to abort mods deploy.", "F->N: Requested to open Mods error log.",
            "F->N: Requested to launch Grimoval3 ModsEditor."}));
}

} // namespace
} // namespace zel::launcher_frontend
