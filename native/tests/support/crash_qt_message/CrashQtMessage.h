#pragma once

// A child whose Qt says something while a crash's report is waited for, as the web engine may
// during that wait: the wait's event processing (QCoreApplication::processEvents with a time, which
// only the report's wait calls) has Qt warn with crashQtMessage each time, then processes events as
// ever. Through Qt's own message handler the line goes to standard error with a blocking write:
//
//     world.variables = test_support::qtMessageDuringTheCrashReportsWait();

#include "tests/support/common/ChildEnvironment.h"

namespace zel::test_support {

inline constexpr const char* crashQtMessage = "A message of Qt's during the crash report's wait.";

// LD_PRELOAD naming the preloaded library.
[[nodiscard]] EnvironmentChanges qtMessageDuringTheCrashReportsWait();

} // namespace zel::test_support
