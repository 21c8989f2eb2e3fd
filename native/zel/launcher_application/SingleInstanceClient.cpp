#include "zel/launcher_application/SingleInstanceClient.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/clocks/WaitUntil.h"
#include "zel/logging/Logging.h"
#include "zel/single_instance/ApplicationInstance.h"
#include "zel/single_instance/SingleInstanceError.h"
#include "zel/single_instance/ZelSingleInstanceReplica.h"
#include "zel/threads/ThreadStart.h"

#include <QtCore/QThread>
#include <QtRemoteObjects/QRemoteObjectNode>

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace zel::launcher_application {

namespace {

// The node and its replicas on a thread with a running event loop. Waiting on the caller's own
// loop would run the launcher's start action before it holds the guard, and a request written to
// the socket leaves only while some loop runs.
class NodeThread {
public:
    NodeThread()
    {
        m_thread.setObjectName(QStringLiteral("Single instance client"));
        m_client.moveToThread(&m_thread);
        threads::giveAlternateSignalStackOnStart(m_thread);
        m_thread.start();
    }

    ~NodeThread()
    {
        // Replicas go before the node they were acquired on, both on their own thread.
        run([this] {
            m_replica.reset();
            delete m_node;
            m_node = nullptr;
        });
        m_thread.quit();
        m_thread.wait();
    }

    NodeThread(const NodeThread&) = delete;
    NodeThread& operator=(const NodeThread&) = delete;

    // The node's error code when the connect request is refused.
    [[nodiscard]] std::optional<int> connect(const QUrl& address)
    {
        std::optional<int> refusal;
        run([&] {
            m_node = new QRemoteObjectNode(&m_client);
            if (!m_node->connectToNode(address)) {
                refusal = static_cast<int>(m_node->lastError());
            }
        });
        return refusal;
    }

    // A new replica in place of the last one; whether it reached its source within the wait.
    [[nodiscard]] bool acquire(std::chrono::milliseconds sourceWait)
    {
        bool valid = false;
        run([&] {
            m_replica.reset(m_node->acquire<ZelSingleInstanceReplica>());
            valid = m_replica->waitForSource(static_cast<int>(sourceWait.count())) && m_replica->isReplicaValid();
        });
        return valid;
    }

    void requestShutdown()
    {
        run([this] { m_replica->shutdown(); });
    }

    // The last replica's connection state, a QRemoteObjectReplica::State number.
    [[nodiscard]] int state()
    {
        int state = QRemoteObjectReplica::Uninitialized;
        run([&] {
            if (m_replica) {
                state = static_cast<int>(m_replica->state());
            }
        });
        return state;
    }

private:
    template <typename Step>
    void run(Step&& step)
    {
        QMetaObject::invokeMethod(&m_client, std::forward<Step>(step), Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    SingleInstanceClient m_client;
    QRemoteObjectNode* m_node = nullptr;
    std::unique_ptr<ZelSingleInstanceReplica> m_replica;
};

} // namespace

void waitForOtherInstanceShutdown(single_instance::ApplicationInstance& instance, const QUrl& address,
    const fundamentals::SteadyClock& clock, const ShutdownWaits& waits)
{
    NodeThread node;
    if (const std::optional<int> refusal = node.connect(address)) {
        throw error_handling::TracedError(
            fmt::format("Failed to connect to the single instance server, error {}.", *refusal));
    }

    const auto start = clock.now();
    for (;;) {
        if (!instance.isInstanceRunning()) {
            logging::logInformation("No longer waiting as the other instance is no longer running.");
            return;
        }
        if (clock.now() - start >= waits.answer) {
            throw single_instance::OtherInstanceNotResponding(
                fmt::format("Failed to connect to the other running instance, connection state {}.", node.state()));
        }
        logging::logDebug("Acquiring instance replica...");
        if (!node.acquire(waits.sourceWait)) {
            continue;
        }

        logging::logInformation("Requesting the other instance to shutdown.");
        node.requestShutdown();
        try {
            fundamentals::waitUntil(
                [&instance] { return !instance.isInstanceRunning(); }, clock, waits.exitPoll, waits.exit);
        } catch (const std::exception& error) {
            throw single_instance::OtherInstanceNotResponding(fmt::format(
                "Failed to shutdown the other running instance, connection state {}. {}", node.state(), error.what()));
        }
        return;
    }
}

} // namespace zel::launcher_application
