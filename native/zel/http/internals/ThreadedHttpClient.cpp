/*
 * Runs one or two sets of threads, each a request queue with workers, an HTTP client and a
 * scheduler thread. A queued request passes from the processor to its set's client and back
 * through direct signal connections, while the scheduler puts released requests into the queues
 * and sends scheduled ones every 300 ms. Both clients look up queues and senders through this
 * object, so threads of one set can reach the other; shutdown therefore halts both sets before
 * destroying either.
 */
#include "zel/http/internals/ThreadedHttpClient.h"

#include "zel/environment/EnvironmentOverrides.h"
#include "zel/http/internals/ByteSpeedCalculator.h"
#include "zel/http/internals/ConfigurableSpeedCalculator.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"
#include "zel/threads/ThreadStart.h"

#include <array>
#include <system_error>
#include <utility>

namespace zel::http::internals {
namespace {

constexpr std::chrono::milliseconds averagingPeriod{60000};

// The process-wide pause signal that nothing sets: the normal pool never pauses.
const fundamentals::PauseSignal& neverPaused()
{
    // A function-local static is built once on first use, even when several threads get here
    // together, and stays until the process ends, so the reference handed out remains valid for
    // the sets.
    static const fundamentals::PauseSignal signal;
    return signal;
}

} // namespace

ThreadedHttpClient::ProcessorSet::ProcessorSet(const std::string& name, std::uint64_t workerCount,
    const fundamentals::PauseSignal& pauseSignal, fundamentals::Optional<BytesPerSecond> limit,
    const fundamentals::SteadyClock& clock, fundamentals::Optional<std::string> userAgent,
    fundamentals::Optional<std::string> eTagDbSuffix, SenderQueueSelector& selector)
    : processor(std::make_unique<RequestQueueProcessor>(name, workerCount, pauseSignal, std::move(limit), clock))
    , client(std::make_unique<HttpClient>(selector, clock, userAgent, eTagDbSuffix))
{
    // A direct connection runs the slot on the emitting thread before the emit returns, so neither
    // object needs an event loop for the three hand-overs below.
    QObject::connect(processor.get(), &RequestQueueProcessor::performRequest, client.get(),
        &HttpClient::onPerformRequest, Qt::DirectConnection);
    QObject::connect(client.get(), &HttpClient::replyReady, processor.get(), &RequestQueueProcessor::onReplyReady,
        Qt::DirectConnection);
    QObject::connect(processor.get(), &RequestQueueProcessor::finishedReply, client.get(), &HttpClient::onFinishedReply,
        Qt::DirectConnection);
    // A scheduler the system refuses is a ThreadStartError: the scheduled requests would never go.
    scheduler = threads::startThread(name + " Request Scheduler", [this, &clock] { runScheduler(clock); });
}

ThreadedHttpClient::ProcessorSet::~ProcessorSet()
{
    // The scheduler loop dereferences client on every pass, so its thread has to be joined before
    // client is reset.
    stopThreads();
    // Refuses what is scheduled before the queued requests are ended by the processor.
    client->abort();
    client.reset();
    processor.reset();
}

void ThreadedHttpClient::ProcessorSet::stopThreads()
{
    stopScheduler.stop();
    try {
        // No longer joinable on a second call, which is normal: ThreadedHttpClient::stop() comes
        // through here first and the set's destructor again later.
        if (scheduler.joinable()) {
            scheduler.join();
        }
    } catch (const std::system_error& error) {
        // Logged and not rethrown, because the destructor runs this too and the workers must still
        // be stopped below.
        logging::logError(
            "System exception occurred while waiting for joining the processing thread. Error: {}.", error.what());
    }
    processor->stopProcessors();
}

void ThreadedHttpClient::ProcessorSet::runScheduler(const fundamentals::SteadyClock& /*clock*/)
{
    // The wait comes last, so the first pass runs at once and a stop ends the loop only between
    // passes.
    do {
        for (const RequestContext& context : client->dequeueReadyRequests()) {
            client->enqueue(context);
        }
        client->sendScheduledRequests();
        client->reapFinishedListenerTasks();
    } while (!stopScheduler.waitFor(schedulerPeriod));
}

ThreadedHttpClient::ThreadedHttpClient(const fundamentals::SteadyClock& clock,
    const fundamentals::Optional<std::string>& userAgent, std::uint64_t downloadWorkerCount,
    fundamentals::Optional<BytesPerSecond> downloadLimit, const fundamentals::PauseSignal& pauseSignal,
    const fundamentals::Optional<std::string>& eTagDbSuffix, std::uint64_t normalWorkerCount)
    : QObject(nullptr)
{
    // The speed connections below use Qt's automatic type, which queues the value when it is
    // emitted on another thread than the receiver's; Qt must know the type for that.
    registerBytesPerSecondMetaType();
    if (downloadWorkerCount > 0) {
        // The speed limit and the caller's pause signal apply to this set alone, and the ETag
        // suffix only to the normal one. With zero workers the pointer stays null, which the
        // methods below test for.
        m_downloadSet = std::make_unique<ProcessorSet>("Game Download", downloadWorkerCount, pauseSignal,
            std::move(downloadLimit), clock, userAgent, fundamentals::Optional<std::string>(), *this);
    }
    m_normalSet = std::make_unique<ProcessorSet>("Normal", normalWorkerCount, neverPaused(),
        fundamentals::Optional<BytesPerSecond>(), clock, userAgent, eTagDbSuffix, *this);
    logging::logInformation(
        "The request queue processors created: download={}, normal={}.", downloadWorkerCount, normalWorkerCount);
    // Only download speed is passed on as this object's speedUpdated; the speed of the normal set
    // goes no further than the log.
    if (m_downloadSet != nullptr) {
        connect(m_downloadSet->processor.get(), &RequestQueueProcessor::speedUpdated, this,
            &ThreadedHttpClient::speedUpdated);
        connect(m_downloadSet->client.get(), &HttpClient::receivedNotAcceptableResponse, this,
            &ThreadedHttpClient::receivedNotAcceptableResponse);
    }
    // The average exists just for the log line, so without information logging m_averageSpeed
    // stays null.
    if (environment::isChannelLoggingEnabled(static_cast<int>(logging::Level::Information))) {
        m_averageSpeed = new ConfigurableSpeedCalculator(averagingPeriod, clock, this);
        connect(m_normalSet->processor.get(), &RequestQueueProcessor::speedUpdated, m_averageSpeed,
            &ConfigurableSpeedCalculator::onSpeedUpdated);
        connect(m_averageSpeed, &ConfigurableSpeedCalculator::speedUpdated, this, [](BytesPerSecond speed) {
            logging::httpTrafficLogger.information("Normal processor average speed {}.", speed);
        });
        // The average is fed by the processor's own speed signal, so that calculation is started
        // unless it already runs.
        if (!m_normalSet->processor->speedCalculator().isCalculating()) {
            m_normalSet->processor->speedCalculator().startCalculations();
        }
        m_averageSpeed->start();
    }
    connect(m_normalSet->client.get(), &HttpClient::receivedNotAcceptableResponse, this,
        &ThreadedHttpClient::receivedNotAcceptableResponse);
}

ThreadedHttpClient::~ThreadedHttpClient()
{
    stop();
    // The average calculator is a child of this object and is deleted by the QObject destructor,
    // after both sets that might signal it are gone.
    m_normalSet.reset();
    m_downloadSet.reset();
}

void ThreadedHttpClient::stop()
{
    // Three separate loops, because each step must be complete for both sets before the next
    // begins: a listener of one set may send through the other, so both clients refuse requests
    // before either is waited for.
    const std::array<ProcessorSet*, 2> sets{m_normalSet.get(), m_downloadSet.get()};
    for (ProcessorSet* set : sets) {
        if (set != nullptr) {
            set->stopThreads();
        }
    }
    // A listener may still send through either pool; it is refused from here on.
    for (ProcessorSet* set : sets) {
        if (set != nullptr) {
            set->client->abort();
        }
    }
    for (ProcessorSet* set : sets) {
        if (set != nullptr) {
            set->client->waitForListenerTasks();
        }
    }
}

bool ThreadedHttpClient::isProcessorRunning(HttpRequest::QueueType queueType) const
{
    switch (queueType) {
    case HttpRequest::QueueType::GameDownload:
        // Answers for the download pool itself, without the fallback of queueFor: with no such
        // pool this is false, though its requests would go to the normal queue.
        return m_downloadSet != nullptr && m_downloadSet->processor->isRunning();
    case HttpRequest::QueueType::Normal:
        return m_normalSet->processor->isRunning();
    }
    // Reached only by a value that matches none of the enumerators above.
    return false;
}

RequestQueue& ThreadedHttpClient::queueFor(HttpRequest::QueueType queueType)
{
    // Without a download pool its requests run on the normal one rather than nowhere.
    if (queueType == HttpRequest::QueueType::GameDownload && m_downloadSet != nullptr) {
        return m_downloadSet->processor->queue();
    }
    return m_normalSet->processor->queue();
}

RequestSender& ThreadedHttpClient::senderFor(HttpRequest::QueueType queueType)
{
    // The same fallback as in queueFor, so that the queue and the sender chosen for one request
    // belong to the same set; change both together.
    if (queueType == HttpRequest::QueueType::GameDownload && m_downloadSet != nullptr) {
        return *m_downloadSet->client;
    }
    return *m_normalSet->client;
}

void ThreadedHttpClient::changeNumberOfProcessors(
    const std::string& typeName, RequestQueueProcessor& processor, std::uint64_t count)
{
    // Zero is ignored, so a pool cannot be emptied this way.
    if (count == 0) {
        return;
    }
    const std::size_t current = processor.workerCount();
    if (count == current) {
        logging::logInformation("The number of {} request queue processors is already at {}.", typeName, current);
        return;
    }
    logging::logInformation("Changing number of {} request queue processors from {} to {}", typeName, current, count);
    // Takes the total wanted, not the difference: going from 4 to 6 passes 6.
    processor.startProcessors(count);
}

} // namespace zel::http::internals
