// Preloaded into a child (CrashQtMessage.h): stands in for Qt's event processing with a time, which
// only a crash report's wait calls, and has Qt warn before each call goes on to Qt's own.

#include "tests/support/crash_qt_message/CrashQtMessage.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QtGlobal>

#include <dlfcn.h>

namespace {

using ProcessEvents = void (*)(QEventLoop::ProcessEventsFlags, int);

// Found at load time, as Qt names it.
const auto qtProcessEvents = reinterpret_cast<ProcessEvents>(
    ::dlsym(RTLD_NEXT, "_ZN16QCoreApplication13processEventsE6QFlagsIN10QEventLoop17ProcessEventsFlagEEi"));

} // namespace

void QCoreApplication::processEvents(QEventLoop::ProcessEventsFlags flags, int maxtime)
{
    qWarning("%s", zel::test_support::crashQtMessage);
    qtProcessEvents(flags, maxtime);
}
