/*
 * Filters an argument list against the option names the parser reports as found: an argument that
 * matches none of them is copied to the result, so the order stays.
 */
#include "zel/commandline/PassThroughArguments.h"

#include "zel/process_launching/ExecutableSuffix.h"

#include <QtCore/QCommandLineParser>

#include <iterator>

namespace zel::commandline {

QStringList passThroughArguments(const QCommandLineParser& parser, QStringList arguments)
{
    // first() below needs a list that is not empty.
    if (arguments.isEmpty()) {
        return arguments;
    }
    if (arguments.first().endsWith(QString::fromUtf8(process_launching::executableSuffix.data(),
                                       static_cast<qsizetype>(process_launching::executableSuffix.size())),
            Qt::CaseInsensitive)) {
        arguments.removeFirst();
    }

    const QStringList foundNames = parser.optionNames();
    QStringList remaining;
    for (auto argument = arguments.cbegin(); argument != arguments.cend(); ++argument) {
        bool dropped = false;
        for (const QString& name : foundNames) {
            const QString option = QStringLiteral("--") + name;
            if (*argument == option) {
                // Without "=", an option that takes a value took the next argument as its value.
                if (!parser.values(name).isEmpty() && std::next(argument) != arguments.cend()) {
                    // Steps over the value, so "--path bin" loses both; the test for the end keeps
                    // the iterator valid when "--path" comes last.
                    ++argument;
                }
                dropped = true;
                break;
            }
            // The "=" is part of the comparison: a found "lang" drops "--lang=de" but not
            // "--language=de".
            if (argument->startsWith(option + QLatin1Char('='))) {
                dropped = true;
                break;
            }
        }
        if (!dropped) {
            remaining.append(*argument);
        }
    }
    return remaining;
}

} // namespace zel::commandline
