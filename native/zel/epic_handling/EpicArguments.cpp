/*
 * Reads values out of "flag=value" launcher arguments and prepares arguments for the log. The
 * lookups share argumentValue, where the first argument that starts with the flag decides the
 * answer; the log side shortens the values of authentication arguments and leaves the rest as they
 * are.
 */
#include "zel/epic_handling/EpicArguments.h"

#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"

namespace zel::epic_handling {

namespace {

const QString authenticationPrefix = QStringLiteral("-AUTH_");
const QChar separator = QLatin1Char('=');

} // namespace

fundamentals::Optional<std::string> argumentValue(const QStringList& arguments, const QString& flag)
{
    for (const QString& argument : arguments) {
        if (!argument.startsWith(flag, Qt::CaseSensitive)) {
            continue;
        }
        // KeepEmptyParts makes a flag with nothing after its "=" count as two parts, so it gives
        // an empty text, not an empty Optional.
        const QStringList parts = argument.split(separator, Qt::KeepEmptyParts);
        if (parts.size() < 2) {
            logging::logWarning("The launcher argument starting with '{}' holds no value.", flag.toStdString());
            return {};
        }
        return parts.at(1).toStdString();
    }
    return {};
}

fundamentals::Optional<std::string> exchangeCodeArgument(const QStringList& arguments)
{
    return argumentValue(arguments, QString::fromLatin1(exchangeCodeFlag));
}

fundamentals::Optional<std::string> sandboxIdArgument(const QStringList& arguments)
{
    return argumentValue(arguments, QString::fromLatin1(sandboxIdFlag));
}

QString loggableArgument(const QString& argument)
{
    // indexOf gives -1 without a separator, so 0 here means that there is no value. For
    // "-AUTH_TYPE=abc" the separator is at 10 and valueStart is 11: the flag with its "=" stays
    // whole and only "abc" goes through abbreviateMiddle.
    const int valueStart = argument.indexOf(separator) + 1;
    if (!argument.startsWith(authenticationPrefix, Qt::CaseSensitive) || valueStart == 0
        || valueStart == argument.size()) {
        return argument;
    }
    return argument.left(valueStart)
        + QString::fromStdString(fundamentals::abbreviateMiddle(argument.mid(valueStart).toStdString()));
}

QStringList loggableArguments(const QStringList& arguments)
{
    QStringList loggable;
    loggable.reserve(arguments.size());
    for (const QString& argument : arguments) {
        loggable.append(loggableArgument(argument));
    }
    return loggable;
}

} // namespace zel::epic_handling
