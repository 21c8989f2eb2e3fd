#include "zel/commandline/PassThroughArguments.h"

#include <QtCore/QCommandLineParser>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::commandline {
namespace {

// A parser that knows two options with a value and one flag, as the programs' parsers do.
QStringList passedThrough(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption(QCommandLineOption(QStringLiteral("launcher-quit-delay"), {}, QStringLiteral("seconds")));
    parser.addOption(QCommandLineOption(QStringLiteral("updater-session-identifier"), {}, QStringLiteral("id")));
    parser.addOption(QCommandLineOption(QStringLiteral("launcher-headless")));
    // Arguments meant for the game are unknown to the parser; what it found still counts.
    (void)parser.parse(arguments);
    return passThroughArguments(parser, arguments);
}

TEST(PassThroughArguments, dropsTheProgramAndWhatTheParserTook)
{
    struct Case {
        std::string name;
        QStringList arguments;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"program alone", {"/opt/zel/ZELlauncher"}, {}},
        {"program path is dropped whatever its name", {"ZELupdater", "-windowed"}, {"-windowed"}},
        {"flag", {"ZELlauncher", "--launcher-headless", "-windowed"}, {"-windowed"}},
        {"value after equals", {"ZELlauncher", "--launcher-quit-delay=10", "+map", "x"}, {"+map", "x"}},
        {"value as the next argument", {"ZELlauncher", "--launcher-quit-delay", "10", "-windowed"}, {"-windowed"}},
        {"session identifier", {"ZELupdater", "--updater-session-identifier=ab-12", "/silent", "/verify"},
            {"/silent", "/verify"}},
        {"one dash is not the option", {"ZELlauncher", "--launcher-headless", "-launcher-headless"},
            {"-launcher-headless"}},
        {"longer name is not the option", {"ZELlauncher", "--launcher-headless", "--launcher-headless-mode"},
            {"--launcher-headless-mode"}},
        {"other case is not the option", {"ZELlauncher", "--launcher-headless", "--LAUNCHER-HEADLESS"},
            {"--LAUNCHER-HEADLESS"}},
        {"option not found keeps a look-alike", {"ZELlauncher", "--launcher-headlessly"}, {"--launcher-headlessly"}},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(passedThrough(each.arguments), each.expected) << each.name;
    }
}

TEST(PassThroughArguments, anEmptyListStaysEmpty)
{
    const QCommandLineParser parser;
    EXPECT_TRUE(passThroughArguments(parser, {}).isEmpty());
}

} // namespace
} // namespace zel::commandline
