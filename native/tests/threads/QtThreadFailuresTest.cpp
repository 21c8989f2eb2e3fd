#include "zel/threads/QtThreadFailures.h"

#include <QtCore/QtGlobal>

#include <gtest/gtest.h>

#include <thread>

namespace zel::threads {
namespace {

// What Qt writes when the system refuses one of its threads (qErrnoWarning appends the reason).
void reportRefusedQtThread()
{
    qCritical("QThread::start: Thread creation error (Resource temporarily unavailable)");
}

TEST(QtThreadFailureWatchTest, countsOnlyTheFailuresSinceItsStartWithTheSystemsReason)
{
    QtThreadFailureWatch watch;
    EXPECT_FALSE(watch.hasFailed());
    qWarning("QThread::start: something else");
    EXPECT_FALSE(watch.hasFailed());

    reportRefusedQtThread();
    EXPECT_TRUE(watch.hasFailed());
    EXPECT_EQ(lastQtThreadFailure(), "Resource temporarily unavailable");
    EXPECT_EQ(networkThreadFailure(), "A thread of the network could not be started. Resource temporarily unavailable");
    // A later watch, and this one restarted, begin after it.
    EXPECT_FALSE(QtThreadFailureWatch().hasFailed());
    watch.restart();
    EXPECT_FALSE(watch.hasFailed());
}

// The count is the process's: a failure for another thread counts, while each thread's own watch
// keeps its own starting point.
TEST(QtThreadFailureWatchTest, eachThreadHasItsOwnWatchOfTheProcessesCount)
{
    QtThreadFailureWatch& mine = thisThreadsWatch();
    mine.restart();
    bool otherSawIt = false;
    bool otherWasFresh = false;
    std::thread other([&] {
        QtThreadFailureWatch& its = thisThreadsWatch();
        its.restart();
        otherWasFresh = &its != &mine && !its.hasFailed();
        reportRefusedQtThread();
        otherSawIt = its.hasFailed();
    });
    other.join();
    EXPECT_TRUE(otherWasFresh);
    EXPECT_TRUE(otherSawIt);
    EXPECT_TRUE(mine.hasFailed());
    EXPECT_EQ(&thisThreadsWatch(), &mine);
}

} // namespace
} // namespace zel::threads
