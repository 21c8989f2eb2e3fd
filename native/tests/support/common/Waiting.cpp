#include "tests/support/common/Waiting.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <thread>

namespace zel::test_support {
namespace {

constexpr std::chrono::milliseconds pollInterval{1};
constexpr std::chrono::milliseconds eventLoopCheckInterval{5};

} // namespace

bool processEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    // An event loop rather than rounds of processEvents with a sleep between them: Chromium's
    // work reaches the main thread as many small tasks, and a page load would take seconds.
    if (condition()) {
        return true;
    }
    QEventLoop loop;
    QTimer check;
    // Armed again only after each try, since a condition may run a nested event loop.
    check.setSingleShot(true);
    bool met = false;
    QObject::connect(&check, &QTimer::timeout, [&] {
        // A nested loop does not delete what an outer one let go of.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (condition()) {
            met = true;
            loop.quit();
        } else {
            check.start();
        }
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    check.start(eventLoopCheckInterval);
    loop.exec();
    return met || condition();
}

bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    return true;
}

bool holdsThroughout(std::chrono::milliseconds period, const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < end) {
        if (!condition()) {
            return false;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    return condition();
}

} // namespace zel::test_support
