/*
 * Checks how the updater splits its own command line, builds options for child processes and picks
 * the name of its log file. The session option is moved into a field of its own, and the other
 * arguments stay as they are, in their order. The log name depends on the strategy argument, which
 * is matched against known values.
 */
#include "zel/updater/CommandLine.h"

#include <gtest/gtest.h>

namespace zel::updater {
namespace {

TEST(UpdaterCommandLine, theSessionIdentifierIsTheOnlyOptionTheQtParserTakes)
{
    const ParsedCommandLine parsed
        = parseCommandLine({QStringLiteral("/opt/ZELupdater"), QStringLiteral("/updateStrategy=Move"),
            QStringLiteral("--updater-session-identifier=chain-7"), QStringLiteral("--launcher-crash-exception")});
    ASSERT_TRUE(parsed.sessionIdentifier.hasValue());
    EXPECT_EQ(parsed.sessionIdentifier.value(), QStringLiteral("chain-7"));
    // The first element, the program's path, is dropped as well as the session option.
    EXPECT_EQ(parsed.arguments,
        (QStringList{QStringLiteral("/updateStrategy=Move"), QStringLiteral("--launcher-crash-exception")}));

    EXPECT_FALSE(
        parseCommandLine({QStringLiteral("ZELupdater"), QStringLiteral("/verify")}).sessionIdentifier.hasValue());
    EXPECT_FALSE(parseCommandLine({}).sessionIdentifier.hasValue());
}

TEST(UpdaterCommandLine, childrenReceiveTheSessionAsOneGnuOption)
{
    EXPECT_EQ(gnuOption(sessionIdentifierOption, "chain-7"), "--updater-session-identifier=chain-7");
    EXPECT_EQ(gnuOption("launcher-migrate-data-from", "1.1.0.0"), "--launcher-migrate-data-from=1.1.0.0");
}

TEST(UpdaterCommandLine, theLogFileIsNamedAfterAKnownStrategyOnly)
{
    EXPECT_EQ(logFileName({"ZELupdater"}), "ZELupdater.log");
    EXPECT_EQ(logFileName({"ZELupdater", "/updateStrategy=BackgroundPrefetch"}), "ZELupdater-BackgroundPrefetch.log");
    EXPECT_EQ(logFileName({"ZELupdater", "/updatestrat=DisplayError"}), "ZELupdater-DisplayError.log");
    EXPECT_EQ(logFileName({"ZELupdater", "/updateStrategy=Whatever"}), "ZELupdater.log");
    // An unknown value falls back to the plain name, so path parts such as ../ do not reach the
    // file name.
    EXPECT_EQ(logFileName({"ZELupdater", "/updateStrategy=../../x"}), "ZELupdater.log");
}

} // namespace
} // namespace zel::updater
