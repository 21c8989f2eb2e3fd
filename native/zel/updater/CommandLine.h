#pragma once

// What the updater reads from its command line beyond its option set: the session identifier
// that ties the processes of one update chain together, and the name of its log file.

#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <string>
#include <vector>

namespace zel::updater {

inline const std::string sessionIdentifierOption{"updater-session-identifier"};

struct ParsedCommandLine {
    // The arguments that are not the session-identifier option, without the program.
    QStringList arguments;
    fundamentals::Optional<QString> sessionIdentifier;
};

// Reads "--updater-session-identifier=<identifier>" with a Qt parser; every other argument is no
// error and stays among the arguments.
[[nodiscard]] ParsedCommandLine parseCommandLine(const QStringList& arguments);

// The identifier of the command line of the application object when it has one, else a new UUID;
// computed once per process. Needs the application object on the first call.
[[nodiscard]] const QString& sessionIdentifier();

// "--<name>=<value>": how a child process receives a GNU-style option.
[[nodiscard]] std::string gnuOption(const std::string& name, const std::string& value);

// "ZELupdater-<strategy>.log" when the option set of the arguments names a strategy, else
// "ZELupdater.log".
[[nodiscard]] std::string logFileName(const std::vector<std::string>& arguments);

} // namespace zel::updater
