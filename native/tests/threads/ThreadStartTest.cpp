#include "zel/threads/ThreadStart.h"

#include "zel/error_handling/AlternateSignalStack.h"
#include "zel/threads/ThreadStartError.h"

#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/Shortages.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace zel::threads {
namespace {

// The error that the call throws, or a test failure.
ThreadStartError errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ThreadStartError& error) {
        return error;
    }
    ADD_FAILURE() << "no ThreadStartError";
    return ThreadStartError("", "");
}

TEST(ThreadStartTest, aThreadTheSystemRefusesIsAnErrorNamingTheThreadAndTheSystemsReason)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "Only root can make a user of its own whose process limit binds.";
    }
    test_support::runInFreshProcess([] {
        ASSERT_TRUE(test_support::allowOnlyFurtherThreads(0));
        QThread qtThread;
        struct Start {
            std::string thread;
            std::function<void()> call;
        };
        const Start starts[]{
            {"Plain", [] { startThread("Plain", [] {}).join(); }},
            // Qt only logs it and leaves its thread as if never started.
            {"Qt", [&] { startQtThread(qtThread, "Qt"); }},
            // Before Qt starts one of its own, which it would wait for without end.
            {"Check", [] { checkThreadStart("Check"); }},
        };
        for (const auto& start : starts) {
            SCOPED_TRACE(start.thread);
            const ThreadStartError error = errorOf(start.call);
            EXPECT_EQ(error.thread(), start.thread);
            EXPECT_EQ(error.reason(), "Resource temporarily unavailable");
            EXPECT_EQ(error.message(),
                "The thread '" + start.thread + "' could not be started. Resource temporarily unavailable");
        }
        EXPECT_FALSE(qtThread.isRunning());
        qtThread.quit();
        qtThread.wait();
    });
}

TEST(ThreadStartTest, anEventLoopWithoutADescriptorIsRefusedBeforeItStartsAndStartsOnceOneIsFree)
{
    test_support::runInFreshProcess([] {
        auto shortage = std::make_unique<test_support::DescriptorExhaustion>();
        EXPECT_EQ(descriptorShortage(), "Too many open files");
        const std::string reason = "No descriptor is left for its event loop: Too many open files.";

        QThread qtThread;
        const ThreadStartError qtError = errorOf([&] { startQtThread(qtThread, "Qt Loop"); });
        EXPECT_EQ(qtError.thread(), "Qt Loop");
        EXPECT_EQ(qtError.reason(), reason);
        EXPECT_FALSE(qtThread.isRunning());
        // A thread of its own needs no descriptor; its loop does.
        std::thread([&] {
            const ThreadStartError loopError = errorOf([] { prepareEventLoop("Worker"); });
            EXPECT_EQ(loopError.reason(), reason);
        }).join();
        EXPECT_EQ(errorOf([] { checkThreadStart("Qt's Own"); }).reason(), reason);
        EXPECT_EQ(eventLoopShortage(), reason);

        shortage->giveBack(eventLoopDescriptors);
        EXPECT_EQ(descriptorShortage(), "");
        EXPECT_EQ(descriptorShortage(eventLoopDescriptors + 1), "Too many open files");
        EXPECT_EQ(eventLoopShortage(), "");
        checkThreadStart("Qt's Own");
        startQtThread(qtThread, "Qt Loop");
        EXPECT_TRUE(qtThread.isRunning());
        qtThread.quit();
        EXPECT_TRUE(qtThread.wait());
        shortage.reset();
        std::thread([] {
            prepareEventLoop("Worker");
            EXPECT_NE(QAbstractEventDispatcher::instance(), nullptr);
        }).join();
    });
}

// Every thread started here runs with an alternate signal stack, so that an overflow of its own
// stack is handled as a crash: a plain thread's body and a Qt thread's, at each of its starts.
TEST(ThreadStartTest, everyStartedThreadRunsWithAnAlternateSignalStack)
{
    bool plain = false;
    startThread("Plain", [&plain] { plain = error_handling::hasAlternateSignalStack(); }).join();
    EXPECT_TRUE(plain);

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        std::atomic<bool> qt{false};
        QThread thread;
        // Emitted on the thread at its end, before the thread's end frees its stack.
        QObject::connect(
            &thread, &QThread::finished, &thread, [&qt] { qt = error_handling::hasAlternateSignalStack(); },
            Qt::DirectConnection);
        startQtThread(thread, "Qt");
        thread.quit();
        ASSERT_TRUE(thread.wait());
        EXPECT_TRUE(qt.load());
    }
}

} // namespace
} // namespace zel::threads
