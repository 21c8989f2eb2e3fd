/*
 * Separates the session identifier from the other arguments and builds the option text and log
 * file name used around it. sessionIdentifier passes the application's arguments through
 * parseCommandLine and keeps the answer for the life of the process. logFileName reads its own
 * argument list with CmdlineOptions instead, because start-up needs the name before the
 * application object exists.
 */
#include "zel/updater/CommandLine.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/commandline/PassThroughArguments.h"
#include "zel/fundamentals/Uuid.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/log_setup/LogSetup.h"
#include "zel/logging/Logging.h"

#include <QtCore/QCommandLineOption>
#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>

namespace zel::updater {
namespace {

std::string joined(const QStringList& list)
{
    return list.join(QStringLiteral(", ")).toStdString();
}

} // namespace

ParsedCommandLine parseCommandLine(const QStringList& arguments)
{
    logging::logDebug("Processing commandline arguments: {}.", joined(arguments));
    // Qt's parser takes the first element for the program name, so an empty list has nothing to
    // parse and gives no identifier.
    if (arguments.isEmpty()) {
        return {};
    }
    const QCommandLineOption option(
        QString::fromStdString(sessionIdentifierOption), QString(), QStringLiteral("identifier"));
    QCommandLineParser parser;
    parser.addOption(option);
    // An option the parser does not know makes this false, which is normal here: the result is
    // only logged and the known option is still read.
    const bool parsed = parser.parse(arguments);
    logging::logDebug("Parsed Updater options without issues: {}.", parsed);

    ParsedCommandLine result;
    if (parser.isSet(option)) {
        result.sessionIdentifier = fundamentals::Optional<QString>(parser.value(option));
    }
    result.arguments = commandline::passThroughArguments(parser, arguments);
    logging::logDebug("Unknown arguments: {}.", joined(result.arguments));
    return result;
}

const QString& sessionIdentifier()
{
    // The first call computes this and concurrent callers wait for it, so a generated UUID stays
    // the same for the whole process.
    static const QString identifier = [] {
        const ParsedCommandLine parsed = parseCommandLine(QCoreApplication::arguments());
        return parsed.sessionIdentifier.hasValue() ? parsed.sessionIdentifier.value() : fundamentals::generateUuid();
    }();
    return identifier;
}

std::string gnuOption(const std::string& name, const std::string& value)
{
    // One arg call with three strings replaces all places in a single pass, so a value such as
    // "50%1" arrives unchanged; chained calls would substitute inside it.
    return QStringLiteral("%1%2=%3")
        .arg(QStringLiteral("--"), QString::fromStdString(name), QString::fromStdString(value))
        .toStdString();
}

std::string logFileName(const std::vector<std::string>& arguments)
{
    const commandline::CmdlineOptions options(arguments);
    return service_library::updaterLogFileName(options.updateStrategy());
}

} // namespace zel::updater
