#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/fundamentals/signals/PauseSignal.h"
#include "zel/fundamentals/signals/StopFlag.h"
#include "zel/http/BytesPerSecond.h"
#include "zel/http/internals/HttpClient.h"
#include "zel/http/internals/RequestQueueProcessor.h"
#include "zel/http/internals/SenderQueueSelector.h"

#include <QtCore/QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace zel::http::internals {

class ConfigurableSpeedCalculator;

// The pools of the HTTP client: "Normal" for every request that is not a game download, and
// "Game Download" when it has workers. Built and destroyed on the owner's thread.
class ThreadedHttpClient : public QObject, public SenderQueueSelector {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds schedulerPeriod{300};

    // One request queue with its workers, its HTTP client and its scheduler thread.
    struct ProcessorSet {
        ProcessorSet(const std::string& name, std::uint64_t workerCount, const fundamentals::PauseSignal& pauseSignal,
            fundamentals::Optional<BytesPerSecond> limit, const fundamentals::SteadyClock& clock,
            fundamentals::Optional<std::string> userAgent, fundamentals::Optional<std::string> eTagDbSuffix,
            SenderQueueSelector& selector);
        // Stops the scheduler and the workers before the HTTP client goes.
        ~ProcessorSet();
        ProcessorSet(const ProcessorSet&) = delete;
        ProcessorSet& operator=(const ProcessorSet&) = delete;

        // Joins the scheduler, then the workers, each after its current pass or request.
        void stopThreads();

        std::unique_ptr<RequestQueueProcessor> processor;
        std::unique_ptr<HttpClient> client;
        fundamentals::StopFlag stopScheduler;
        std::thread scheduler;

    private:
        void runScheduler(const fundamentals::SteadyClock& clock);
    };

    ThreadedHttpClient(const fundamentals::SteadyClock& clock, const fundamentals::Optional<std::string>& userAgent,
        std::uint64_t downloadWorkerCount, fundamentals::Optional<BytesPerSecond> downloadLimit,
        const fundamentals::PauseSignal& pauseSignal, const fundamentals::Optional<std::string>& eTagDbSuffix,
        std::uint64_t normalWorkerCount);
    // Stops both pools first (see stop).
    ~ThreadedHttpClient() override;

    // Stops both pools before anything of either goes, since their threads read both through this
    // selector (a token refresh goes through the normal pool): the schedulers and workers end after
    // their current pass or request, later requests are refused, and the listeners told so far
    // return. Owner's thread, not from a listener.
    void stop();

    [[nodiscard]] bool isProcessorRunning(HttpRequest::QueueType queueType) const override;
    [[nodiscard]] RequestQueue& queueFor(HttpRequest::QueueType queueType) override;
    [[nodiscard]] RequestSender& senderFor(HttpRequest::QueueType queueType) override;

    void changeNumberOfProcessors(const std::string& typeName, RequestQueueProcessor& processor, std::uint64_t count);

    [[nodiscard]] ProcessorSet& normalSet() noexcept { return *m_normalSet; }
    [[nodiscard]] ProcessorSet* downloadSet() noexcept { return m_downloadSet.get(); }
    [[nodiscard]] bool hasAverageSpeedCalculator() const noexcept { return m_averageSpeed != nullptr; }

signals:
    void speedUpdated(zel::http::BytesPerSecond speed);
    void receivedNotAcceptableResponse();

private:
    // Once both have stopped, the normal set goes first, then the download set.
    std::unique_ptr<ProcessorSet> m_downloadSet;
    std::unique_ptr<ProcessorSet> m_normalSet;
    ConfigurableSpeedCalculator* m_averageSpeed = nullptr; // a Qt child, or none
};

} // namespace zel::http::internals
