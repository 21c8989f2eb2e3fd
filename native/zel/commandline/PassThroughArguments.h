#pragma once

#include <QtCore/QStringList>

class QCommandLineParser;

namespace zel::commandline {

// What remains of a program's own argument list once the Qt parser has taken its options: the
// program's path is dropped, and so is every option the parser found ("--name" or
// "--name=value") together with the value it took from the argument after "--name". The rest
// keeps its order: the launcher hands it on to the game, the updater to its option set.
[[nodiscard]] QStringList passThroughArguments(const QCommandLineParser& parser, QStringList arguments);

} // namespace zel::commandline
