/*
 * Checks that the controller's two signals reach connected functions, that wake carries its
 * duration, and that the controller has no parent.
 */
#include "zel/scheduling/SleepController.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zel::scheduling {
namespace {

using namespace std::chrono_literals;

TEST(SleepControllerTest, listenersReceiveSleepAndWakeWithTheSleepTime)
{
    SleepController controller;
    int sleeps = 0;
    std::chrono::seconds slept{-1};
    QObject::connect(&controller, &SleepController::sleep, [&] { ++sleeps; });
    QObject::connect(&controller, &SleepController::wake, [&](std::chrono::seconds sleepTime) { slept = sleepTime; });

    // Functions connected without a context object run inside the emit, so no event loop is needed
    // before the checks.
    emit controller.sleep();
    emit controller.wake(90s);

    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(slept, 90s);
    EXPECT_EQ(controller.parent(), nullptr);
}

} // namespace
} // namespace zel::scheduling
