#pragma once

// Waiting for work that an operation executor runs on the waiting thread, as the application's
// tick runs it. Link zel_test_support_operations.

#include "tests/support/common/Waiting.h"
#include "zel/scheduling/OperationExecutor.h"

#include <chrono>
#include <functional>

namespace zel::test_support {

// Runs the executor's operations on this thread until the condition holds; false after the
// limit. Where the test has a Qt application, this thread's events are served between the
// rounds too, since an operation may answer through them.
[[nodiscard]] bool runOperationsUntil(scheduling::OperationExecutor& executor, const std::function<bool()>& condition,
    std::chrono::milliseconds limit = waitLimit);

} // namespace zel::test_support
