// A starting launcher asking a running one to quit: the running one is a guard held in this
// process and, where it answers, a server published on a thread of its own, since the asking side
// blocks the main thread.

#include "zel/launcher_application/SingleInstanceClient.h"

#include "zel/error_handling/TracedError.h"
#include "zel/launcher_application/SingleInstanceServer.h"
#include "zel/single_instance/ApplicationInstance.h"
#include "zel/single_instance/SingleInstanceError.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QThread>
#include <QtRemoteObjects/QRemoteObjectHost>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zel::launcher_application {
namespace {

using namespace std::chrono_literals;

single_instance::InstanceInformation testLauncher()
{
    return {std::string("Local\\ZEL_TEST_HAND_OVER_MUTEX"), std::string("HandOverTest"), {}, {}};
}

// The running launcher's answer, on its own thread; what a request does is up to the test.
class ServingThread {
public:
    ServingThread(const QUrl& address, std::function<void()> onRequest)
    {
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_anchor,
            [&] {
                m_server = std::make_unique<SingleInstanceServer>();
                auto* host = new QRemoteObjectHost(address, m_server.get());
                m_published = host->enableRemoting(m_server.get());
                QObject::connect(m_server.get(), &SingleInstanceServer::initiateShutdown, [this, onRequest] {
                    ++m_requests;
                    onRequest();
                });
            },
            Qt::BlockingQueuedConnection);
    }

    ~ServingThread()
    {
        QMetaObject::invokeMethod(
            &m_anchor, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    ServingThread(const ServingThread&) = delete;
    ServingThread& operator=(const ServingThread&) = delete;

    [[nodiscard]] bool published() const { return m_published; }
    [[nodiscard]] int requests() const { return m_requests; }

private:
    struct Anchor : QObject {
        explicit Anchor(QThread* thread) { moveToThread(thread); }
    };

    QThread m_thread;
    Anchor m_anchor{&m_thread};
    std::unique_ptr<SingleInstanceServer> m_server;
    bool m_published = false;
    std::atomic<int> m_requests{0};
};

// A clock that lets the running launcher go after a number of reads.
class ReleasingClock : public test_support::FakeSteadyClock {
public:
    ReleasingClock(int readsBeforeRelease, std::function<void()> release)
        : m_readsBeforeRelease(readsBeforeRelease)
        , m_release(std::move(release))
    {
    }

    [[nodiscard]] time_point now() const override
    {
        if (reads() == m_readsBeforeRelease && m_release) {
            m_release();
        }
        return FakeSteadyClock::now();
    }

private:
    int m_readsBeforeRelease;
    std::function<void()> m_release;
};

class SingleInstanceClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_lockFile = m_running.acquire();
        ASSERT_TRUE(m_asking.isInstanceRunning());
    }

    void letRunningGo()
    {
        if (m_lockFile.hasValue()) {
            m_lockFile.value().release();
            m_lockFile.reset();
        }
        m_running.releaseMutexes();
    }

    [[nodiscard]] QUrl address() const
    {
        QUrl url;
        url.setScheme(QStringLiteral("local"));
        url.setPath(QString::fromStdString(m_sockets.filePath("hand-over")));
        return url;
    }

    test_support::TemporaryFolder m_folder;
    test_support::TemporaryFolder m_sockets{test_support::TemporaryFolder::ForSockets{}};
    test_support::DefaultLoggerCapture m_log;
    single_instance::ApplicationInstance m_running{m_folder.path() + "/locks", testLauncher()};
    single_instance::ApplicationInstance m_asking{m_folder.path() + "/locks", testLauncher()};
    fundamentals::Optional<single_instance::LockFile> m_lockFile;
    // Short attempts: the fake clock, not the attempts, decides when the waits end.
    ShutdownWaits m_waits{30s, 30s, 20ms, 1ms};
};

TEST_F(SingleInstanceClientTest, aRunningLauncherThatAnswersIsAskedOnceAndWaitedFor)
{
    const ServingThread serving(address(), [this] { letRunningGo(); });
    ASSERT_TRUE(serving.published());
    const test_support::FakeSteadyClock clock;
    // Attempts last until the server is reached, well within the fake clock's budget.
    ShutdownWaits waits = m_waits;
    waits.sourceWait = 5000ms;

    waitForOtherInstanceShutdown(m_asking, address(), clock, waits);

    EXPECT_EQ(serving.requests(), 1);
    EXPECT_FALSE(m_asking.isInstanceRunning());
    EXPECT_TRUE(m_log.contains("Requesting the other instance to shutdown."));
    EXPECT_FALSE(m_log.contains("No longer waiting"));
}

TEST_F(SingleInstanceClientTest, theWaitEndsWithAnErrorWhenTheRunningLauncherDoesNotGo)
{
    struct Case {
        const char* name;
        bool serves;
        const char* error;
    };
    for (const Case& each : {
             Case{"no answer", false, "Failed to connect to the other running instance, connection state "},
             Case{"answer without exit", true,
                 "Failed to shutdown the other running instance, connection state 2. "
                 "Error Message: The waiting timeout was triggered."},
         }) {
        std::unique_ptr<ServingThread> serving;
        if (each.serves) {
            serving = std::make_unique<ServingThread>(address(), [] {});
            ASSERT_TRUE(serving->published()) << each.name;
        }
        test_support::FakeSteadyClock clock;
        clock.setStepPerRead(1s);
        ShutdownWaits waits = m_waits;
        waits.sourceWait = each.serves ? 5000ms : 20ms;
        try {
            waitForOtherInstanceShutdown(m_asking, address(), clock, waits);
            ADD_FAILURE() << each.name << ": no error";
        } catch (const single_instance::SingleInstanceError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(std::string("Error Message: ") + each.error, 0), 0u)
                << each.name << ": " << error.what();
        }
        // Thirty seconds of the clock, not of the attempts.
        EXPECT_GE(clock.reads(), 30) << each.name;
        EXPECT_LE(clock.reads(), 40) << each.name;
        EXPECT_TRUE(m_asking.isInstanceRunning()) << each.name;
        if (serving) {
            EXPECT_EQ(serving->requests(), 1) << each.name;
        }
    }
}

TEST_F(SingleInstanceClientTest, aLauncherThatQuitsByItselfEndsTheWaitAtTheNextLook)
{
    const ReleasingClock clock(4, [this] { letRunningGo(); });

    waitForOtherInstanceShutdown(m_asking, address(), clock, m_waits);

    EXPECT_TRUE(m_log.contains("No longer waiting as the other instance is no longer running."));
    EXPECT_FALSE(m_log.contains("Requesting the other instance to shutdown."));
}

TEST_F(SingleInstanceClientTest, aNodeThatCannotTryIsNoSingleInstanceError)
{
    const test_support::FakeSteadyClock clock;
    try {
        waitForOtherInstanceShutdown(m_asking, QUrl(QStringLiteral("nowhere:hand-over")), clock, m_waits);
        ADD_FAILURE() << "no error";
    } catch (const single_instance::SingleInstanceError& error) {
        ADD_FAILURE() << error.what();
    } catch (const error_handling::TracedError& error) {
        EXPECT_NE(std::string(error.what()).find("Failed to connect to the single instance server, error "),
            std::string::npos)
            << error.what();
    }
}

} // namespace
} // namespace zel::launcher_application
