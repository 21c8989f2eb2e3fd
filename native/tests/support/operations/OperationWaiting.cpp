#include "tests/support/operations/OperationWaiting.h"

#include <QtCore/QCoreApplication>

namespace zel::test_support {
namespace {

// Short, so that a round never holds the event loop for long.
constexpr std::chrono::milliseconds roundWait{2};

} // namespace

bool runOperationsUntil(
    scheduling::OperationExecutor& executor, const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    // The executor runs only while the condition does not hold yet.
    const auto tryOnce = [&] {
        if (condition()) {
            return true;
        }
        executor.processOperations(fundamentals::Optional<std::chrono::milliseconds>(roundWait));
        return condition();
    };
    return QCoreApplication::instance() != nullptr ? processEventsUntil(tryOnce, limit) : pollUntil(tryOnce, limit);
}

} // namespace zel::test_support
