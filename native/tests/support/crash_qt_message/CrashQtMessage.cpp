/*
 * Builds the environment change that preloads the message library into a child process.
 */
#include "tests/support/crash_qt_message/CrashQtMessage.h"

#include <string>

namespace zel::test_support {

EnvironmentChanges qtMessageDuringTheCrashReportsWait()
{
    return {{"LD_PRELOAD", std::string(ZEL_CRASH_QT_MESSAGE_PRELOAD)}};
}

} // namespace zel::test_support
