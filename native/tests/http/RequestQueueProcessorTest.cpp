/*
 * Checks the worker threads that take requests from a queue and announce each through the
 * performRequest signal. The slots connected here only record the call, so no request goes over
 * the network. The tests follow a processor through its life: starting with all, some or none of
 * its workers, holding while paused, serving in order, stopping, and ending the requests left in
 * its queue. Slots are connected before the first push, since a signal emitted earlier would be
 * lost.
 */
#include "zel/http/internals/RequestQueueProcessor.h"

#include "zel/threads/ThreadStart.h"
#include "zel/threads/ThreadStartError.h"

#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/Shortages.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/http/RecordingResponseListener.h"

#include <QtCore/QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace zel::http::internals {
namespace {

using namespace std::chrono_literals;

// The host is never contacted. Tests that watch the signal pass no listener; the one that checks
// how requests end passes a recording one.
RequestContext contextWith(std::shared_ptr<ResponseListener> listener)
{
    HttpRequest request(HttpRequest::AuthorizationMode::None, HttpRequest::Priority::Medium);
    request.endpoint.host = "example.test";
    return RequestContext(std::move(request), std::move(listener));
}

TEST(RequestQueueProcessorTest, aPausedProcessorHoldsItsQueueAndGoesOnInOrderWhenResumed)
{
    fundamentals::PauseSignal pause;
    // Paused before the processor exists, so its worker cannot take a request in the moment
    // between starting and being paused.
    pause.setPaused(true);
    // One worker makes the order of the requests certain. With waits of 20 ms, a worker that
    // ignored the pause would have several chances to take a request within the 100 ms watched
    // below.
    RequestQueueProcessor processor("Test", 1, pause, {}, fundamentals::processSteadyClock(), 20ms, 20ms);
    std::mutex mutex;
    std::vector<std::uint64_t> performed;
    // Connected without a receiver object, the lambda runs directly in the worker's thread, so the
    // list it shares with the test needs the mutex.
    QObject::connect(&processor, &RequestQueueProcessor::performRequest,
        [&](const RequestContext& context, const fundamentals::SharedQtPtr<QNetworkAccessManager>& manager) {
            EXPECT_NE(manager, nullptr);
            const std::lock_guard lock(mutex);
            performed.push_back(context.request.requestId);
        });
    const RequestContext first = contextWith(nullptr);
    const RequestContext second = contextWith(nullptr);
    // The queue gets copies; the originals stay here so that their ids can be compared at the end.
    processor.queue().push(first);
    processor.queue().push(second);
    const auto performedCount = [&] {
        const std::lock_guard lock(mutex);
        return performed.size();
    };
    // The pause is polled on the system's clock: only time shows that the worker holds on.
    EXPECT_TRUE(test_support::holdsThroughout(100ms, [&] { return performedCount() == 0; }));
    // Both requests are still queued: the worker did not take one out and hold it during the
    // pause.
    EXPECT_EQ(processor.queue().size(), 2U);

    pause.setPaused(false);
    EXPECT_TRUE(test_support::pollUntil([&] { return performedCount() == 2; }));
    // The list is read without the lock after this, which is sound only because the stop has ended
    // the worker that writes it.
    processor.stopProcessors();
    EXPECT_THAT(performed, ::testing::ElementsAre(first.request.requestId, second.request.requestId));
    EXPECT_FALSE(processor.isRunning());
    EXPECT_EQ(processor.workerCount(), 0U);
}

TEST(RequestQueueProcessorTest, requestsLeftInTheQueueEndOnceWhenTheProcessorGoes)
{
    auto listener = std::make_shared<test_support::RecordingResponseListener>();
    const fundamentals::PauseSignal pause;
    {
        RequestQueueProcessor processor("Test", 1, pause, {}, fundamentals::processSteadyClock());
        // Stopped before the pushes, so no worker can take the requests. They are still queued
        // when the processor is destroyed at the end of the block, and it is the destructor that
        // has to end them.
        processor.stopProcessors();
        processor.queue().push(contextWith(listener));
        processor.queue().push(contextWith(listener));
    }
    // Exactly two outcomes for two requests: none is lost and none is ended twice.
    ASSERT_EQ(listener->outcomes().size(), 2U);
    for (const auto& outcome : listener->outcomes()) {
        EXPECT_EQ(outcome.error.value(), ResponseListener::ErrorType::BrokenDueToPauseOrAbort);
    }
}

TEST(RequestQueueProcessorTest, aStopEndsTheWaitOfAnIdleWorkerAtOnce)
{
    const fundamentals::PauseSignal pause;
    // A wait far longer than the test may run: only the stop can end it.
    RequestQueueProcessor processor("Test", 1, pause, {}, fundamentals::processSteadyClock(), std::chrono::hours(1));
    // A promise can be fulfilled only once, so the test may push just one request.
    std::promise<void> performed;
    QObject::connect(&processor, &RequestQueueProcessor::performRequest,
        [&](const RequestContext&, const fundamentals::SharedQtPtr<QNetworkAccessManager>&) { performed.set_value(); });
    // After its one request the worker waits on the empty queue again.
    processor.queue().push(contextWith(nullptr));
    performed.get_future().wait();

    // The stop runs in another thread so that the test can put a bound on it and report a hang as
    // a failure.
    auto stopped = std::async(std::launch::async, [&] { processor.stopProcessors(); });
    // Bounds a failure only; a working stop returns at once.
    ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready) << "the stop waited for the queue's timeout";
    EXPECT_EQ(processor.workerCount(), 0U);
}

// A processor with fewer workers than wanted serves with those; one with none would keep every
// request it takes, so it is refused.
TEST(RequestQueueProcessorTest, workersThatCannotStartLeaveTheOthersServingAndNoWorkerAtAllIsAnError)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "Only root can make a user of its own whose process limit binds.";
    }
    // The thread limit would bind all later tests as well, so it is set in a process of its own.
    test_support::runInFreshProcess([] {
        // As in the updater: no bearer plugin, whose D-Bus connection would wait for ever for a
        // thread of its own that the limit refuses.
        QCoreApplication::setLibraryPaths({});
        const fundamentals::PauseSignal pause;
        // Room for one more thread: of the three workers wanted below, one starts and two are
        // refused.
        ASSERT_TRUE(test_support::allowOnlyFurtherThreads(1));
        RequestQueueProcessor processor("Test", 3, pause, {}, fundamentals::processSteadyClock(), 20ms);
        EXPECT_EQ(processor.workerCount(), 1U);
        std::promise<void> performed;
        QObject::connect(&processor, &RequestQueueProcessor::performRequest,
            [&](const RequestContext&, const fundamentals::SharedQtPtr<QNetworkAccessManager>&) {
                performed.set_value();
            });
        processor.queue().push(contextWith(nullptr));
        EXPECT_EQ(performed.get_future().wait_for(60s), std::future_status::ready);

        // The first processor is still alive and its worker holds the only free thread. The second
        // therefore fails at its first worker, index 0, and its constructor throws.
        try {
            const RequestQueueProcessor refused("Other", 2, pause, {}, fundamentals::processSteadyClock());
            ADD_FAILURE() << "a processor without workers was made";
        } catch (const threads::ThreadStartError& error) {
            EXPECT_EQ(error.thread(), "Other Request Queue Processor [0]");
            EXPECT_EQ(error.reason(), "Resource temporarily unavailable");
        }
    });
}

TEST(RequestQueueProcessorTest, aWorkerWithoutADescriptorForItsEventLoopIsRefusedBeforeItTakesARequest)
{
    test_support::runInFreshProcess([] {
        // As in the updater: no bearer plugin, whose D-Bus connection takes descriptors of its own.
        QCoreApplication::setLibraryPaths({});
        const fundamentals::PauseSignal pause;
        // From here on no descriptor is free. A thread can still start, but its event loop cannot
        // be set up, and that must surface as an error of the constructor, not later with a
        // request in hand.
        test_support::DescriptorExhaustion shortage;
        try {
            const RequestQueueProcessor refused("Test", 1, pause, {}, fundamentals::processSteadyClock());
            ADD_FAILURE() << "a processor without workers was made";
        } catch (const threads::ThreadStartError& error) {
            EXPECT_EQ(error.thread(), "Test Request Queue Processor [0]");
            EXPECT_EQ(error.reason(), "No descriptor is left for its event loop: Too many open files.");
        }
        // Gives back just the number that the constant promises is enough for one event loop. The
        // worker that then starts shows that the constant is not too small.
        shortage.giveBack(threads::eventLoopDescriptors);
        const RequestQueueProcessor processor("Test", 1, pause, {}, fundamentals::processSteadyClock());
        EXPECT_EQ(processor.workerCount(), 1U);
    });
}

} // namespace
} // namespace zel::http::internals
