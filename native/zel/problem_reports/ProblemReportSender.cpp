#include "zel/problem_reports/ProblemReportSender.h"

#include "zel/error_handling/AlternateSignalStack.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/fundamentals/clocks/ExpirationTimer.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/json/Stringify.h"
#include "zel/logging/Logging.h"
#include "zel/problem_reports/NetworkAccessManager.h"
#include "zel/problem_reports/ReportContext.h"
#include "zel/service_library/BuildInformation.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/threads/QtThreadFailures.h"
#include "zel/threads/ThreadStart.h"

#include <QtCore/QUrl>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslError>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zel::problem_reports {

namespace {

// A mutex that knows which thread holds it, so that a crash path on that thread can tell that
// waiting for it would never end.
class SenderMutex {
public:
    void lock()
    {
        m_mutex.lock();
        m_holder = std::this_thread::get_id();
    }

    [[nodiscard]] bool try_lock_for(std::chrono::milliseconds bound)
    {
        if (!m_mutex.try_lock_for(bound)) {
            return false;
        }
        m_holder = std::this_thread::get_id();
        return true;
    }

    void unlock()
    {
        m_holder = std::thread::id();
        m_mutex.unlock();
    }

    [[nodiscard]] bool heldByThisThread() const noexcept { return m_holder.load() == std::this_thread::get_id(); }

private:
    std::timed_mutex m_mutex; // the lock itself; what it guards is said at senderLock
    std::atomic<std::thread::id> m_holder; // written by the holder only, read by any thread
};

// Guards the instance pointer and every sender's state.
SenderMutex& senderLock()
{
    static SenderMutex lock;
    return lock;
}

// Destroyed with the process's static objects.
std::unique_ptr<ProblemReportSender>& instanceSlot()
{
    static std::unique_ptr<ProblemReportSender> instance;
    return instance;
}

constexpr std::chrono::seconds resendInterval{600};
constexpr std::chrono::milliseconds processingPollInterval{300};
constexpr std::chrono::seconds processingStopTimeout{60};

std::string describeSslErrors(const QList<QSslError>& errors)
{
    std::vector<std::string> texts;
    for (const QSslError& error : errors) {
        texts.push_back(fmt::format("{} ({})", error.errorString().toStdString(), static_cast<int>(error.error())));
    }
    return fmt::format("{}", fmt::join(texts, "', '"));
}

// The post of a report to the telemetry service; the body goes with it.
QNetworkRequest reportRequest(const QString& baseUrl, const fundamentals::StringMap& headers, int bodySize)
{
    const std::string url
        = fmt::format("{}/clients/{}/events", baseUrl.toStdString(), reportContext().clientIdentifier.value());
    QNetworkRequest request(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto& [name, value] : headers) {
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    request.setHeader(QNetworkRequest::ContentLengthHeader, bodySize);
    return request;
}

void logNetworkThreadFailure(const ReportId& id)
{
    logging::logError("Failed to send problem report '{}'. {}", id, threads::networkThreadFailure());
}

std::string describeHeaders(const QNetworkRequest& request)
{
    std::vector<std::string> texts;
    for (const QByteArray& name : request.rawHeaderList()) {
        std::string value = request.rawHeader(name).toStdString();
        if (name == "Authorization") {
            value = fundamentals::abbreviateMiddle(std::move(value));
        }
        texts.push_back(fmt::format("'{}: {}'", name.toStdString(), value));
    }
    return fmt::format("{}", fmt::join(texts, ", "));
}

} // namespace

// Between construction and destruction, every member that is not atomic is read and written
// under senderLock(), and the network access manager under its own lock as well.
struct ProblemReportSender::State {
    std::atomic_bool stopRequested{false};
    std::atomic_bool processing{false};
    const fundamentals::SteadyClock* clock;
    std::map<ReportId, fundamentals::ExpirationTimer<>> lastSent;
    bool reportsEnabled;
    // Posted reports whose replies have not been examined yet.
    std::map<ReportId, SharedReply> pending;
    // Reports handed on whose queued post has not run yet.
    std::size_t queued = 0;
    std::unordered_map<std::string, ValueProvider> valueProviders;
    std::future<void> processingTask;
    std::mutex managerLock; // guards networkAccessManager; taken only under the sender lock
    std::unique_ptr<NetworkAccessManager> networkAccessManager;
    // Qt could not start a thread while the manager posted: its own thread may never run, and
    // then nothing it posts is answered.
    bool networkLost = false;
    // Restarted at each post: a failure after it may be the thread of a host lookup that the
    // pending replies wait for.
    threads::QtThreadFailureWatch threadWatch;
    BaseUrlProvider baseUrlProvider;
    std::condition_variable_any wakeUp;
};

ProblemReportSender::ProblemReportSender(bool reportsEnabled, BaseUrlProvider baseUrlProvider,
    std::unique_ptr<NetworkAccessManager> manager, const fundamentals::SteadyClock& clock)
    : m_state(std::make_unique<State>())
{
    m_state->clock = &clock;
    m_state->reportsEnabled = reportsEnabled;
    m_state->networkAccessManager = std::move(manager);
    m_state->baseUrlProvider = std::move(baseUrlProvider);
}

void ProblemReportSender::install(
    bool reportsEnabled, BaseUrlProvider baseUrlProvider, std::string updateChannel, std::string applicationType)
{
    install(reportsEnabled, std::move(baseUrlProvider), std::move(updateChannel), std::move(applicationType),
        std::make_unique<internals::QtNetworkAccessManager>(), fundamentals::processSteadyClock());
}

void ProblemReportSender::install(bool reportsEnabled, BaseUrlProvider baseUrlProvider, std::string updateChannel,
    std::string applicationType, std::unique_ptr<NetworkAccessManager> manager, const fundamentals::SteadyClock& clock)
{
    registerReportIdMetaType();
    fundamentals::registerMetaTypes();
    std::unique_ptr<ProblemReportSender> previous;
    {
        const std::lock_guard lock(senderLock());
        std::unique_ptr<ProblemReportSender> sender(
            new ProblemReportSender(reportsEnabled, std::move(baseUrlProvider), std::move(manager), clock));
        connect(sender.get(), &ProblemReportSender::sendRequest, sender.get(), &ProblemReportSender::onSendRequest,
            Qt::QueuedConnection);
        previous = std::exchange(instanceSlot(), std::move(sender));

        ReportContext& context = reportContext();
        context.applicationType = std::move(applicationType);
        context.componentVersion = service_library::applicationVersion();
        context.clientIdentifier = service_library::launcherClientId;
        context.updateChannel = std::move(updateChannel);
    }
}

void ProblemReportSender::uninstall()
{
    std::unique_ptr<ProblemReportSender> previous;
    {
        const std::lock_guard lock(senderLock());
        previous = std::move(instanceSlot());
    }
}

ProblemReportSender* ProblemReportSender::instance()
{
    const std::lock_guard lock(senderLock());
    return instanceSlot().get();
}

void ProblemReportSender::registerValueProvider(const std::string& name, ValueProvider provider)
{
    const std::lock_guard lock(senderLock());
    if (!m_state->valueProviders.emplace(name, std::move(provider)).second) {
        throw error_handling::TracedError("The key '" + name + "' already has a registered value provider.");
    }
}

void ProblemReportSender::unregisterValueProvider(const std::string& name)
{
    const std::lock_guard lock(senderLock());
    if (m_state->valueProviders.erase(name) == 0) {
        throw error_handling::TracedError("The key '" + name + "' is not registered to a value provider.");
    }
}

bool ProblemReportSender::scheduleReport(const ProblemReport& report) noexcept
{
    try {
        const ReportId id{report.type(), report.subtype()};
        logging::logInformation("Scheduling problem report {}.", id);
        logging::logDebug("Problem report data: {}", report);

        const std::lock_guard lock(senderLock());
        if (!m_state->reportsEnabled) {
            logging::logInformation("Not sending the problem report as the user has disabled sending reports.");
            return false;
        }
        auto [entry, created] = m_state->lastSent.try_emplace(id);
        fundamentals::ExpirationTimer<>& timer = entry->second;
        if (created) {
            // Forced, so that the first report of every id goes out.
            timer = fundamentals::ExpirationTimer<>{true, m_state->clock->now(), m_state->clock, resendInterval};
        }
        if (!timer.isExpired()) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(m_state->clock->now() - timer.start);
            logging::logInformation(
                "Discarding the problem report, '{}', because {}s has elapsed since sending the last report.", id,
                elapsed.count());
            return false;
        }
        if (!report.shouldSend()) {
            logging::logInformation("Not sending the problem report as the report determined it should not be sent.");
            return false;
        }
        timer = fundamentals::ExpirationTimer<>::startingNow(*m_state->clock, resendInterval);

        fundamentals::StringMap headers;
        for (const auto& [name, provider] : m_state->valueProviders) {
            fundamentals::Optional<std::string> value = provider();
            if (value.hasValue()) {
                headers[name] = std::move(value).value();
            }
        }
        const Poco::JSON::Object data = report.toJson();
        ++m_state->queued;
        emit sendRequest(id, data, headers);
        return true;
    } catch (const std::exception& exception) {
        logging::logError("Failed to schedule problem report. {}", exception.what());
    } catch (...) {
        logging::logError("Failed to schedule problem report. {}", "Unknown error.");
    }
    return false;
}

bool ProblemReportSender::hasPendingReports() const
{
    const std::lock_guard lock(senderLock());
    return !m_state->pending.empty();
}

bool ProblemReportSender::hasReportsInFlight() const
{
    const std::lock_guard lock(senderLock());
    return m_state->queued > 0 || !m_state->pending.empty();
}

bool ProblemReportSender::isLockFreeWithin(std::chrono::milliseconds bound)
{
    SenderMutex& lock = senderLock();
    if (lock.heldByThisThread() || !lock.try_lock_for(bound)) {
        return false;
    }
    lock.unlock();
    return true;
}

// On the thread that installed the sender.
void ProblemReportSender::onSendRequest(
    const ReportId& id, const Poco::JSON::Object& data, const fundamentals::StringMap& headers)
{
    const std::lock_guard lock(senderLock());
    if (m_state->queued > 0) {
        --m_state->queued;
    }
    // The manager's first post starts its thread, whose event loop ends the whole process when no
    // descriptor is left for it.
    if (const std::string shortage = threads::descriptorShortage(); !shortage.empty()) {
        logging::logError("Failed to send problem report '{}'. No descriptor is left for it. {}", id, shortage);
        return;
    }
    const QByteArray body = QByteArray::fromStdString(json::stringify(data));
    const QNetworkRequest request = reportRequest(m_state->baseUrlProvider(), headers, body.size());
    SharedReply reply = post(id, request, body);
    if (reply == nullptr) {
        return;
    }
    logging::logDebug("Problem report sent with headers: {}.", describeHeaders(request));
    logging::logDebug("Problem report sent with body: '{}'.", body.toStdString());
    connectReply(*reply);
    // A reply of an id still pending is never examined: it goes at once.
    m_state->pending.try_emplace(id, std::move(reply));
    startProcessing(id);
}

// Under the sender lock.
SharedReply ProblemReportSender::post(const ReportId& id, const QNetworkRequest& request, const QByteArray& body)
{
    if (m_state->networkLost) {
        logNetworkThreadFailure(id);
        return nullptr;
    }
    m_state->threadWatch.restart();
    SharedReply reply;
    {
        const std::lock_guard managerLock(m_state->managerLock);
        reply = m_state->networkAccessManager->post(request, body);
    }
    if (m_state->threadWatch.hasFailed()) {
        m_state->networkLost = true;
        logNetworkThreadFailure(id);
        reply->abort();
        return nullptr;
    }
    return reply;
}

void ProblemReportSender::connectReply(QNetworkReply& reply)
{
    connect(&reply, &QNetworkReply::finished, this, &ProblemReportSender::notifyProcessor, Qt::QueuedConnection);
    connect(
        &reply, &QNetworkReply::errorOccurred, &reply,
        [](QNetworkReply::NetworkError error) {
            logging::logTrace("An error occurred with a problem report, {}.", static_cast<int>(error));
        },
        Qt::DirectConnection);
    connect(
        &reply, &QNetworkReply::sslErrors, &reply,
        [](const QList<QSslError>& errors) {
            logging::logError(
                "A problem report reply had an SSL error, Qt SSL error codes '{}'.", describeSslErrors(errors));
        },
        Qt::DirectConnection);
}

// Under the sender lock, once the report's reply is pending.
void ProblemReportSender::startProcessing(const ReportId& id)
{
    if (m_state->processing) {
        return;
    }
    m_state->processing = true;
    try {
        m_state->processingTask
            = std::async(std::launch::async, error_handling::withAlternateSignalStack([this] { processReports(); }));
    } catch (const std::system_error& error) {
        // Nothing would examine the reply: it goes, so that no one waits for it.
        m_state->processing = false;
        m_state->pending.erase(id);
        logging::logError(
            "Failed to send problem report '{}'. Its thread could not be started. {}", id, error.code().message());
    }
}

// On the processing thread, under the sender lock.
void ProblemReportSender::endRepliesWithoutThreads()
{
    if (!m_state->threadWatch.hasFailed()) {
        return;
    }
    m_state->threadWatch.restart();
    m_state->networkLost = true;
    for (const auto& [id, reply] : m_state->pending) {
        if (!reply->isFinished()) {
            logNetworkThreadFailure(id);
            // On the reply's own thread, which runs its event loop.
            QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
        }
    }
}

void ProblemReportSender::notifyProcessor()
{
    logging::logTrace("Problem report reply has finished, notifying the processor.");
    m_state->wakeUp.notify_all();
}

// On the processing thread.
void ProblemReportSender::processReports()
{
    // The flag is cleared only under the lock, and only once: when the thread ends because nothing
    // is pending, in the same hold that decides it; otherwise (a stop, a failure) on the way out.
    // Cleared after a release of the lock instead, it could wipe out the flag of the next thread a
    // post started meanwhile, and the post after that would wait for that running thread while
    // holding the lock it needs.
    bool cleared = false;
    const fundamentals::NamedDeferredAction stopProcessing("Stopping the processing of reports.", [this, &cleared] {
        if (!cleared) {
            const std::lock_guard lock(senderLock());
            m_state->processing = false;
        }
    });
    try {
        bool abandoned = false;
        while (true) {
            std::unique_lock lock(senderLock());
            m_state->wakeUp.wait_for(lock, processingPollInterval);
            if (m_state->stopRequested) {
                abandoned = !m_state->pending.empty();
                break;
            }
            endRepliesWithoutThreads();
            examinePendingReplies();
            if (m_state->pending.empty()) {
                // Decided in the same hold of the lock as the clearing, so that the next post
                // always finds no thread running and starts one.
                m_state->processing = false;
                cleared = true;
                break;
            }
        }
        if (abandoned) {
            logging::logDebug("Aborted clearing problem reports remaining statuses will be unknown.");
        } else {
            logging::logDebug("Finished clearing problem reports.");
        }
    } catch (const std::exception& exception) {
        logging::logError("Failure during the problem report clearing. {}", exception.what());
    }
}

// Under the sender lock.
void ProblemReportSender::examinePendingReplies()
{
    for (auto entry = m_state->pending.begin(); entry != m_state->pending.end();) {
        const ReportId& id = entry->first;
        QNetworkReply& reply = *entry->second;
        const bool finished = reply.isFinished();
        logging::logTrace("Is problem report {} finished: {}.", id, finished);
        if (!finished) {
            ++entry;
            continue;
        }
        const QVariant statusAttribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        fundamentals::Optional<int> status;
        if (statusAttribute.isValid()) {
            status = statusAttribute.toInt();
        }
        const bool sent = reply.error() == QNetworkReply::NoError && status.hasValue() && status.value() == 204;
        if (sent) {
            logging::logDebug(
                "Received problem report response '{}' with the body '{}'.", status, reply.readAll().toStdString());
            logging::logInformation("Successfully sent problem report '{}'.", id);
        } else {
            logging::logError(
                "Failed to send problem report '{}'. The server replied with {} ({}) and the HTTP status code {}.", id,
                static_cast<int>(reply.error()), reply.errorString().toStdString(), status);
        }
        entry = m_state->pending.erase(entry);
    }
}

ProblemReportSender::~ProblemReportSender()
{
    {
        const std::lock_guard lock(senderLock());
    }
    m_state->stopRequested = true;
    m_state->wakeUp.notify_all();
    if (m_state->processing && m_state->processingTask.valid()
        && m_state->processingTask.wait_for(processingStopTimeout) != std::future_status::ready) {
        logging::logWarning("Timed-out waiting for all problem reports to be sent.");
    }
    // Replies still pending go by deferred deletion; their manager must outlive them, so it goes
    // the same way after them.
    m_state->pending.clear();
    m_state->networkAccessManager.release()->deleteLater();
}

} // namespace zel::problem_reports
