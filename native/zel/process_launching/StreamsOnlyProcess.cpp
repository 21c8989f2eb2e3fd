#include "zel/process_launching/StreamsOnlyProcess.h"

#include "platform/elevation/PrepareChildForExec.h"

namespace zel::process_launching {

StreamsOnlyProcess::StreamsOnlyProcess(QObject* parent)
    : QProcess(parent)
{
}

StreamsOnlyProcess::~StreamsOnlyProcess() = default;

void StreamsOnlyProcess::setupChildProcess()
{
    // Close-on-exec rather than closed: Qt's child reports a failed exec through a pipe that closes
    // at the exec, and closing it now would pass a program that could not start for a started one.
    platform::elevation::prepareChildForExec();
}

} // namespace zel::process_launching
