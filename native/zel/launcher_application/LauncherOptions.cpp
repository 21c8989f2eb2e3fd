/*
 * Turns the program's command line into a LauncherOptions value and a list of arguments left over
 * for the game. The arguments are first decoded again, then logged, then matched against the
 * launcher's own options and the browser engine's switches, and last the values are read out one
 * by one through small helpers. The helpers share no state beyond the parser, which must have been
 * filled before they run. An unusable delay or version is logged and does not stop the other
 * options from being read.
 */
#include "zel/launcher_application/LauncherOptions.h"

#include "zel/commandline/PassThroughArguments.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"

#include <QtCore/QCommandLineParser>

#include <exception>
#include <string>

namespace zel::launcher_application {
namespace {

// The size is passed along because a string_view need not end in a null character.
QString qt(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The argument through which a store client hands over its exchange code.
constexpr std::string_view exchangeCodePrefix = "-AUTH_PASSWORD";

// "'a', 'b'", with the exchange code shortened.
std::string loggable(const QStringList& arguments)
{
    // For "-AUTH_PASSWORD=abc" the first equals sign is at index 14, so the first 15 characters
    // are kept as they are and only "abc" is shortened. Further equals signs belong to the value
    // and are shortened with it.
    std::string text;
    for (const QString& argument : arguments) {
        std::string each = argument.toStdString();
        const auto equals = each.find('=');
        if (each.starts_with(exchangeCodePrefix) && equals != std::string::npos) {
            each = each.substr(0, equals + 1) + fundamentals::abbreviateMiddle(each.substr(equals + 1));
        }
        if (!text.empty()) {
            text += ", ";
        }
        text += "'" + each + "'";
    }
    return text;
}

// The choice between flag and valued decides what happens to the next argument:
// "--launcher-quit-delay 5" takes the 5 as its value, while "--launcher-verify 5" leaves the 5 as
// a separate word.
QList<QCommandLineOption> launcherOptions()
{
    const auto flag = [](std::string_view name) { return QCommandLineOption(qt(name)); };
    const auto valued = [](std::string_view name, const char* valueName) {
        return QCommandLineOption(qt(name), QString(), QString::fromLatin1(valueName));
    };
    return {flag(verifyOption), valued(gameDirectoryOption, "directoryPath"), flag(firstLaunchOption),
        valued(quitDelayOption, "quitDelay"), flag(headlessOption), valued(seleniumOption, "chromiumVersion"),
        flag(crashExceptionOption), flag(crashSignalOption), flag(debugIsOnSteamDeckOption),
        valued(sessionIdentifierOption, "identifier"), valued(migrateDataFromOption, "previousInstalledVersion"),
        valued(fallbackOption, "fallback")};
}

// Keeps an absent option apart from one with empty text: "--launcher-fallback=" gives a present
// but empty string. When an option is repeated, the parser returns its last value.
fundamentals::Optional<QString> textValue(const QCommandLineParser& parser, std::string_view name)
{
    if (!parser.isSet(qt(name))) {
        return {};
    }
    return parser.value(qt(name));
}

// Reads whole decimal seconds: "10" gives 10, "-5" gives 0 with a warning, and "3.5" or a number
// too large for 64 bits gives no delay with an error line.
fundamentals::Optional<std::int64_t> quitDelay(const QCommandLineParser& parser)
{
    const auto text = textValue(parser, quitDelayOption);
    if (!text.hasValue()) {
        return {};
    }
    bool converted = false;
    const qlonglong seconds = text.value().toLongLong(&converted, 10);
    if (!converted) {
        logging::logError(
            "Failed to convert the option '{}' to an integer, '{}'.", quitDelayOption, text.value().toStdString());
        return {};
    }
    if (seconds < 0) {
        logging::logWarning("Quit delay is negative ({}s), resetting to 0s.", seconds);
        return std::int64_t{0};
    }
    return static_cast<std::int64_t>(seconds);
}

} // namespace

void parseVersionOption(
    const QCommandLineParser& parser, const QString& name, fundamentals::Optional<fundamentals::Version>& out)
{
    // Cleared first, so that an absent or malformed option never leaves the caller's earlier
    // version in place.
    out = {};
    if (!parser.isSet(name)) {
        return;
    }
    try {
        out = fundamentals::Version::parse(parser.value(name).toStdString());
    } catch (const std::exception& error) {
        logging::logError("Failed to convert the option '{}' to a version. {}", name.toStdString(), error.what());
    }
}

// Takes the list by value because the loop below rewrites each argument in place.
LauncherOptions parseLauncherOptions(QStringList arguments)
{
    // The application object decodes the UTF-8 argument copies with the local encoding; this
    // gives back the text as it was written.
    for (QString& argument : arguments) {
        argument = QString::fromUtf8(argument.toLocal8Bit());
    }
    logging::logDebug("Processing command-line arguments: {}.", loggable(arguments));

    LauncherOptions options;
    // The parser expects at least the program name in its list, so an empty list returns the
    // defaults before it is used.
    if (arguments.isEmpty()) {
        return options;
    }

    QCommandLineParser parser;
    if (!parser.addOptions(launcherOptions())) {
        logging::logWarning("Failed to add the known launcher options. Some options may not be recognised.");
    }
    for (const std::string_view chromiumSwitch : chromiumSwitches) {
        // Drops the leading "--", since the parser takes option names without dashes:
        // "--enable-smooth-scrolling" is registered as "enable-smooth-scrolling".
        const std::string_view name = chromiumSwitch.substr(2);
        if (!parser.addOption(QCommandLineOption(qt(name)))) {
            logging::logWarning("Failed to add option '{}' to the parser. This option will not be recognised.", name);
        }
    }
    // An option the parser does not know, such as one meant for the game, also makes parse return
    // false, so the values are still read afterwards. Unlike process(), parse() does not end the
    // program on such an error.
    if (parser.parse(arguments)) {
        logging::logDebug("Parsed the launcher options without any issues.");
    } else {
        logging::logError("Failure while parsing the launcher options. {}", parser.errorText().toStdString());
    }

    options.verify = parser.isSet(qt(verifyOption));
    if (const auto directory = textValue(parser, gameDirectoryOption); directory.hasValue()) {
        options.gameDirectory = file_system::Path(directory.value().toStdString());
    }
    options.firstLaunch = parser.isSet(qt(firstLaunchOption));
    options.quitDelay = quitDelay(parser);
    options.headless = parser.isSet(qt(headlessOption));
    options.seleniumChromiumVersion = textValue(parser, seleniumOption);
    options.debugIsOnSteamDeck = parser.isSet(qt(debugIsOnSteamDeckOption));
    options.sessionIdentifier = textValue(parser, sessionIdentifierOption);
    parseVersionOption(parser, qt(migrateDataFromOption), options.migrateDataFrom);
    options.fallback = textValue(parser, fallbackOption);

    // A known option's value given as the next argument goes with it: left behind it would reach
    // the game as a stray word.
    options.unknownArguments = commandline::passThroughArguments(parser, arguments);
    logging::logDebug("Unknown arguments: {}.", loggable(options.unknownArguments));
    return options;
}

} // namespace zel::launcher_application
