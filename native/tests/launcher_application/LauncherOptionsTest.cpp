/*
 * Feeds argument lists to parseLauncherOptions and checks the LauncherOptions that come back: the
 * typed fields, the leftover list in unknownArguments and, for bad or secret values, what reached
 * the log. Apart from the empty list, the inputs begin with the program name, as argv does. Where
 * a test looks at the log, its capture is built before the parse, because the messages are written
 * during that call. Bad numbers and versions end in the log, while a bad game directory ends in an
 * exception.
 */
#include "zel/launcher_application/LauncherOptions.h"

#include "zel/file_system/PathError.h"

#include "tests/support/common/DefaultLoggerCapture.h"

#include <Poco/Message.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::launcher_application {
namespace {

TEST(LauncherOptions, readsEveryOptionAndKeepsTheRestForTheGame)
{
    // Values come in both forms here, after "=" and as the next argument. The switches
    // --force-gpu-rasterization and --enable-smooth-scrolling are in the input but not in the
    // expected leftovers, so the parser has to recognise them although no field checked below
    // holds them.
    const LauncherOptions options = parseLauncherOptions({"ZELlauncher", "--launcher-verify",
        "--launcher-game-directory=/games/Vantor 3104", "--launcher-first-launch", "--launcher-quit-delay", "12",
        "--launcher-headless", "--launcher-selenium=118.0", "--launcher-debug-isOnSteamDeck",
        "--launcher-session-identifier", "abc-1", "--launcher-migrate-data-from=4.1.3", "--launcher-fallback=Deluxe",
        "--force-gpu-rasterization", "--enable-smooth-scrolling", "-windowed", "+map", "harbour"});

    EXPECT_TRUE(options.verify);
    EXPECT_TRUE(options.firstLaunch);
    EXPECT_TRUE(options.headless);
    EXPECT_TRUE(options.debugIsOnSteamDeck);
    // Stops the test before value() is read from an empty optional.
    ASSERT_TRUE(options.gameDirectory.hasValue());
    EXPECT_EQ(options.gameDirectory.value().text(), "/games/Vantor 3104");
    EXPECT_EQ(options.quitDelay.value(), 12);
    EXPECT_EQ(options.seleniumChromiumVersion.value(), "118.0");
    EXPECT_EQ(options.sessionIdentifier.value(), "abc-1");
    // Three numbers are enough for a version: "4.1.3" is read with 0 as its fourth part.
    EXPECT_EQ(options.migrateDataFrom.value(), (fundamentals::Version{4, 1, 3, 0}));
    EXPECT_EQ(options.fallback.value(), "Deluxe");
    // Values given as separate arguments ("12", "abc-1") go with their options.
    EXPECT_EQ(options.unknownArguments, (QStringList{"-windowed", "+map", "harbour"}));
}

TEST(LauncherOptions, anEmptyListOrTheProgramAloneGivesTheDefaults)
{
    // The empty list has no program name to skip, so the parser can't take a first element for
    // granted.
    for (const QStringList& arguments : {QStringList{}, QStringList{"ZELlauncher"}}) {
        const LauncherOptions options = parseLauncherOptions(arguments);
        EXPECT_FALSE(options.verify || options.firstLaunch || options.headless || options.debugIsOnSteamDeck);
        EXPECT_FALSE(options.gameDirectory.hasValue() || options.quitDelay.hasValue()
            || options.seleniumChromiumVersion.hasValue() || options.sessionIdentifier.hasValue()
            || options.migrateDataFrom.hasValue() || options.fallback.hasValue());
        EXPECT_TRUE(options.unknownArguments.isEmpty());
    }
}

TEST(LauncherOptions, badValuesAreLoggedAndLeftOut)
{
    struct Case {
        std::string name;
        QStringList arguments;
        // Empty means that the option must come back without a value. "-5" expects a present 0,
        // while "soon" expects nothing at all.
        fundamentals::Optional<std::int64_t> quitDelay;
        bool hasVersion;
        std::string logged;
        int priority;
    };
    // The last row mixes a parse failure with a good option: the error is logged, yet the delay of
    // 3 is still read.
    const std::vector<Case> cases = {
        {"negative delay", {"ZELlauncher", "--launcher-quit-delay=-5"}, std::int64_t{0}, false,
            "Quit delay is negative (-5s), resetting to 0s.", Poco::Message::PRIO_WARNING},
        {"delay is no number", {"ZELlauncher", "--launcher-quit-delay=soon"}, {}, false,
            "Failed to convert the option 'launcher-quit-delay' to an integer, 'soon'.", Poco::Message::PRIO_ERROR},
        {"version is no version", {"ZELlauncher", "--launcher-migrate-data-from=latest"}, {}, false,
            "Failed to convert the option 'launcher-migrate-data-from' to a version.", Poco::Message::PRIO_ERROR},
        {"unknown short options", {"ZELlauncher", "-AUTH_TYPE=exchangecode", "--launcher-quit-delay=3"},
            std::int64_t{3}, false, "Failure while parsing the launcher options.", Poco::Message::PRIO_ERROR},
    };
    for (const Case& each : cases) {
        // One capture for each row, so that a message from an earlier row can't satisfy this one.
        test_support::DefaultLoggerCapture log;
        const LauncherOptions options = parseLauncherOptions(each.arguments);
        EXPECT_EQ(options.quitDelay.hasValue(), each.quitDelay.hasValue()) << each.name;
        // A mismatch of presence was already reported above without ending the loop, so the values
        // are compared only when both exist.
        if (options.quitDelay.hasValue() && each.quitDelay.hasValue()) {
            EXPECT_EQ(options.quitDelay.value(), each.quitDelay.value()) << each.name;
        }
        EXPECT_EQ(options.migrateDataFrom.hasValue(), each.hasVersion) << each.name;
        EXPECT_TRUE(log.contains(each.logged, each.priority)) << each.name;
    }
}

TEST(LauncherOptions, aZeroDelayIsNoWarning)
{
    test_support::DefaultLoggerCapture log;
    // Zero is the boundary: "-5" also ends as 0, so only the log tells a corrected delay from a
    // given one.
    EXPECT_EQ(parseLauncherOptions({"ZELlauncher", "--launcher-quit-delay=0"}).quitDelay.value(), 0);
    EXPECT_FALSE(log.contains("Quit delay is negative"));
}

TEST(LauncherOptions, aStoreClientStartPassesItsArgumentsWithTheCodeShortenedInTheLog)
{
    const std::string code = "0123456789abcdef0123456789abcdef";
    test_support::DefaultLoggerCapture log;
    const QStringList storeArguments{"-AUTH_LOGIN=unused", QString::fromStdString("-AUTH_PASSWORD=" + code),
        "-AUTH_TYPE=exchangecode", "-epicsandboxid=vantor"};
    const LauncherOptions options
        = parseLauncherOptions(QStringList{"ZELlauncher", "--launcher-headless"} + storeArguments);

    EXPECT_TRUE(options.headless);
    // The list keeps the full code in its original order; only the log text is shortened.
    EXPECT_EQ(options.unknownArguments, storeArguments);
    EXPECT_FALSE(log.contains(code));
    // Only the first four characters of the code are looked for, which leaves open what the log
    // puts after them.
    EXPECT_TRUE(log.contains("Unknown arguments: '-AUTH_LOGIN=unused', '-AUTH_PASSWORD=0123"));
}

TEST(LauncherOptions, keepsNonAsciiPathsAndEmptyBlankedArguments)
{
    const LauncherOptions options = parseLauncherOptions(
        {"ZELlauncher", "", QString::fromUtf8("--launcher-game-directory=/spiele/Vantor \xc3\x9f"), "-x"});
    // The two bytes are one character, ß, in UTF-8, and must come back unchanged.
    EXPECT_EQ(options.gameDirectory.value().text(), "/spiele/Vantor \xc3\x9f");
    // An empty argument is kept in its place and not dropped.
    EXPECT_EQ(options.unknownArguments, (QStringList{"", "-x"}));
}

TEST(LauncherOptions, aGameDirectoryThatIsNoPathLeavesTheParse)
{
    // Unlike a bad delay or version, this error isn't turned into a log line, so a caller has to
    // be ready for the exception.
    EXPECT_THROW(
        (void)parseLauncherOptions({"ZELlauncher", "--launcher-game-directory=/games/a|b"}), file_system::PathError);
}

} // namespace
} // namespace zel::launcher_application
