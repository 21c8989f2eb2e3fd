#include "zel/updater/CrashHandlingSetUp.h"

// The crash handler itself is not part of this program yet: installing reports that it is not
// supported, so start-up logs the failure line, and the crash tests have nothing to test.

namespace zel::updater {

std::error_code installCrashHandling(int& /*argc*/, char** /*argv*/) noexcept
{
    return std::make_error_code(std::errc::function_not_supported);
}

void uninstallCrashHandling() noexcept { }

void runCrashTestIfAsked(const QStringList& /*arguments*/) { }

} // namespace zel::updater
