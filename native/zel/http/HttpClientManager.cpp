/*
 * Puts one authenticated HTTP client behind the sender, token and settings calls of the program,
 * and keeps two threads of its own beside it. The listener thread watches for the access token's
 * expiry, marks it invalid and tells the listeners; the scheduler thread sends deferred requests
 * once the token state is valid. m_authenticated is a separate atomic view of the sign-in, written
 * by the application's calls and by the token event handlers, which also emit the matching
 * signals. Both threads use the client, so it is made before they start and destroyed only after
 * they have been joined.
 */
#include "zel/http/HttpClientManager.h"

#include "zel/http/internals/AuthenticatedHttpClient.h"
#include "zel/http/internals/ByteSpeedCalculator.h"
#include "zel/http/internals/LimitedDownloader.h"
#include "zel/http/internals/RequestQueueProcessor.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"
#include "zel/scheduling/SleepController.h"
#include "zel/threads/ThreadStart.h"

#include <cerrno>
#include <exception>
#include <system_error>

namespace zel::http {

namespace {

// The values of m_authenticated. The last one records that the application itself dropped the
// sign-in; isAuthenticated() answers false for it just as for notAuthenticated.
constexpr std::int32_t notAuthenticated = 0;
constexpr std::int32_t authenticated = 1;
constexpr std::int32_t clearedByApplication = 2;

} // namespace

HttpClientManager::HttpClientManager(
    HttpClientManagerSettings settings, QObject* parent, const fundamentals::SteadyClock* clock)
    : HttpManager(parent)
    , m_clock(clock != nullptr ? *clock : m_ownClock)
{
    auto listener = std::make_shared<AuthListener>(*this);
    // The client has to exist before either thread starts, since their loops use it at once. It
    // gets the same clock as the manager, so that the token's expiry and the current time can be
    // compared.
    m_client = std::make_unique<internals::AuthenticatedHttpClient>(std::string(settings.clientId),
        std::string(settings.clientSecret), m_clock, settings.userAgent, settings.downloadWorkerCount,
        std::move(settings.bandwidthLimit), settings.pauseSignal, settings.eTagDbSuffix, settings.normalWorkerCount,
        std::move(listener), std::move(settings.refresher));
    // A thread the system refuses is a ThreadStartError that leaves the construction.
    m_listenerProcessor
        = threads::startThread("Http Client Manager Listener Processor", [this] { runListenerProcessor(); });
    // The destructor does not run when a constructor throws. If the second thread cannot start,
    // the first one is already using this object, so it is stopped and joined here before the
    // members are destroyed and the error passed on.
    try {
        m_requestScheduler
            = threads::startThread("Http Client Manager Request Scheduler", [this] { runRequestScheduler(); });
    } catch (...) {
        m_stop.stop();
        m_listenerProcessor.join();
        throw;
    }
    // The default connection type queues the signal when it is emitted on a thread other than this
    // object's. The direct connections below run on the emitting thread, without waiting for an
    // event loop.
    connect(m_client.get(), &internals::AuthenticatedHttpClient::speedUpdated, this,
        &HttpClientManager::downloadSpeedUpdate);
    connect(m_client.get(), &internals::AuthenticatedHttpClient::receivedNotAcceptableResponse, this,
        &HttpClientManager::receivedNotAcceptableResponse, Qt::DirectConnection);
    connect(&settings.sleepController, &scheduling::SleepController::sleep, this, &HttpClientManager::sleep,
        Qt::DirectConnection);
    connect(&settings.sleepController, &scheduling::SleepController::wake, this, &HttpClientManager::wake,
        Qt::DirectConnection);
}

// Shuts down in a fixed order: raise the stop signal, abort what is outstanding, join the two
// loops, stop the client's own threads, and only then destroy the client. Joining later would let
// a loop use a client that is gone.
HttpClientManager::~HttpClientManager()
{
    logging::logTrace("Aborting HTTP client manager.");
    m_stop.stop();
    logging::logTrace("Aborting all outstanding requests.");
    m_client->threadedClient().senderFor(HttpRequest::QueueType::Normal).abort();
    if (auto* sender = downloadSender()) {
        sender->abort();
    }
    logging::logTrace("Waiting for the request scheduler to complete.");
    m_requestScheduler.join();
    logging::logTrace("Waiting for the listener processor to complete.");
    m_listenerProcessor.join();
    logging::logTrace("Destruction of HTTP client manager completed.");
    // The workers and listeners end while the client is whole: a listener may call this manager.
    m_client->threadedClient().stop();
    // reset() makes the pointer null before it destroys the client, so a listener calling this
    // manager from then on would find no client. That is why the client's threads are stopped
    // first.
    m_client.reset();
}

// Checks the expiry once per period until stopped. The waits are made on the stop signal, so that
// stopping need not sit out a period, and exceptions are caught inside the loop because one that
// left the thread function would end the process.
void HttpClientManager::runListenerProcessor()
{
    while (!m_stop.isStopped()) {
        try {
            if (m_client->isAccessTokenExpired()) {
                logging::logInformation("Assuming that current access token has expired: now={}, expires={}",
                    m_clock.now().time_since_epoch().count(), m_client->expiry().time_since_epoch().count());
                // The state changes before the listeners hear of it, so one that asks
                // hasValidAccessToken() during the event is told false. The listeners run on this
                // thread, and a slow one delays the next check.
                m_client->changeTokenState(TokenState::Invalid);
                for (const auto& listener : m_client->listeners()) {
                    listener->onAccessTokenExpired();
                }
            }
        } catch (const std::exception& error) {
            logging::logCritical("An exception occurred while processing request listeners. {}", error.what());
            continue;
        }
        try {
            (void)m_stop.waitFor(period);
        } catch (const std::exception& error) {
            logging::logCritical("An exception occurred while processing request listeners. {}", error.what());
        }
    }
}

// Looks once per period for requests that were put off, and sends them only while the token state
// is Valid; until then they stay deferred in the client.
void HttpClientManager::runRequestScheduler()
{
    while (!m_stop.isStopped()) {
        try {
            if (m_client->deferredRequestCount() != 0 && m_client->tokenState() == TokenState::Valid) {
                m_client->sendDeferredRequests();
            }
            (void)m_stop.waitFor(period);
        } catch (const std::exception& error) {
            logging::logError("An exception occurred while scheduling requests. {}", error.what());
        }
    }
}

// Null when the client has no download set. Unlike downloadSender(), it still gives the processor
// when that has no workers, so setDownloadProcessorCount() can raise the count from 0.
internals::RequestQueueProcessor* HttpClientManager::downloadProcessor()
{
    auto* set = m_client->threadedClient().downloadSet();
    return set != nullptr ? set->processor.get() : nullptr;
}

RequestSender* HttpClientManager::downloadSender()
{
    auto* set = m_client->threadedClient().downloadSet();
    // With no workers nothing would take requests from the download queue, so callers are told
    // there is no sender, just as without a download set.
    if (set == nullptr || set->processor->workerCount() == 0) {
        return nullptr;
    }
    return set->client.get();
}

void HttpClientManager::send(HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    m_client->send(request, std::move(listener));
}

void HttpClientManager::sendAfter(
    std::chrono::milliseconds delay, HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    m_client->sendAfter(delay, request, std::move(listener));
}

void HttpClientManager::sendAt(
    std::chrono::steady_clock::time_point time, HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    m_client->sendAt(time, request, std::move(listener));
}

// Aborts the normal requests and, where downloads have workers, those too. The stop signal is left
// alone, so both loops keep running and the manager stays in use.
void HttpClientManager::abort()
{
    logging::logTrace("Aborting all outstanding requests.");
    m_client->threadedClient().senderFor(HttpRequest::QueueType::Normal).abort();
    if (auto* sender = downloadSender()) {
        sender->abort();
    }
}

void HttpClientManager::addHeadersProvider(HeadersProvider provider)
{
    if (auto* sender = downloadSender()) {
        sender->addHeadersProvider(provider);
    }
    // The provider is moved only here, at its last use; moving it earlier would leave the other
    // sender with an emptied function.
    m_client->threadedClient().senderFor(HttpRequest::QueueType::Normal).addHeadersProvider(std::move(provider));
}

std::uint64_t HttpClientManager::userId() const
{
    return m_client->userId();
}

// The reference getters hand out a copy of the calling thread's own, so callers on different threads never
// write the same object.
const fundamentals::Optional<std::string>& HttpClientManager::sessionId() const
{
    // The next call on the same thread, even on another manager, overwrites this object. A caller
    // that needs the value for longer has to copy it.
    thread_local fundamentals::Optional<std::string> copy;
    copy = m_client->sessionId();
    return copy;
}

bool HttpClientManager::isAuthenticated() const
{
    return m_authenticated.load() == authenticated;
}

bool HttpClientManager::hasValidAccessToken() const
{
    // Asks the clock as well as the state, because the listener thread marks an expired token
    // Invalid only at its next check; until then the state can still say Valid.
    return m_client->tokenState() == TokenState::Valid && !m_client->isAccessTokenExpired();
}

const std::string& HttpClientManager::refreshToken() const
{
    thread_local std::string copy;
    copy = m_client->refreshToken();
    return copy;
}

const std::string& HttpClientManager::accessToken() const
{
    thread_local std::string copy;
    copy = m_client->accessToken();
    return copy;
}

const TokenState& HttpClientManager::tokenState() const
{
    thread_local TokenState copy = TokenState::NotAvailable;
    copy = m_client->tokenState();
    return copy;
}

// Records the application's sign-out in any case, but leaves the client alone when it has no
// tokens to clear. resetAuthentication() clears the client without that check.
void HttpClientManager::clearAuthentication()
{
    m_authenticated.exchange(clearedByApplication);
    if (m_client->tokenState() == TokenState::NotAvailable) {
        return;
    }
    m_client->clearAuthentication();
}

void HttpClientManager::resetAuthentication()
{
    m_authenticated.exchange(clearedByApplication);
    m_client->clearAuthentication();
}

void HttpClientManager::setAsAuthenticated(const AuthenticationTokens& tokens)
{
    logging::securityLogger.information(
        "HttpClientManager::setAsAuthenticated with user ID {}, refresh token {}, access token {}", tokens.userId,
        internals::tokenLogText(tokens.refreshToken), internals::tokenLogText(tokens.accessToken));
    // Set before the tokens go to the client, so code that reacts to their arrival already sees
    // isAuthenticated() answer true.
    m_authenticated.exchange(authenticated);
    m_client->setAuthenticated(tokens);
}

// Gives the client a user id and nothing else: no tokens are passed and m_authenticated is not
// touched, so isAuthenticated() does not become true through this call.
void HttpClientManager::setAsAuthenticatedOffline(std::uint64_t userId)
{
    logging::logDebug("Setting user as authenticated offline with userId {}.", userId);
    m_client->setUserId(userId);
}

void HttpClientManager::addAuthenticationListener(std::shared_ptr<internals::AuthenticationListener> listener)
{
    m_client->addListener(std::move(listener));
}

void HttpClientManager::removeAuthenticationListener(std::shared_ptr<internals::AuthenticationListener> listener)
{
    m_client->removeListener(listener);
}

void HttpClientManager::setNormalProcessorCount(std::size_t count)
{
    m_client->threadedClient().changeNumberOfProcessors(
        "normal", *m_client->threadedClient().normalSet().processor, count);
}

void HttpClientManager::setDownloadProcessorCount(std::size_t count)
{
    // Without a download set there is nothing to resize, and the call does nothing.
    if (auto* processor = downloadProcessor()) {
        m_client->threadedClient().changeNumberOfProcessors("download", *processor, count);
    }
}

void HttpClientManager::setBandwidthLimit(fundamentals::Optional<BytesPerSecond> limit)
{
    auto* processor = downloadProcessor();
    if (processor == nullptr) {
        return;
    }
    // Logged before the next line moves the limit away.
    logging::logInformation("Changed the bandwidth limit in the '{}' processor to {}.", processor->name(), limit);
    processor->changeBandwidthLimit(std::move(limit));
}

bool HttpClientManager::isBandwidthLimitEnabled()
{
    auto* processor = downloadProcessor();
    return processor != nullptr && processor->downloader().isLimitEnabled();
}

void HttpClientManager::changeEnableDownloadSpeedCalculations(bool shouldEnable)
{
    auto* processor = downloadProcessor();
    if (processor == nullptr) {
        return;
    }
    auto& calculator = processor->speedCalculator();
    // Starts only a stopped calculator and stops only a running one, so repeating a call with the
    // same value changes nothing.
    if (shouldEnable) {
        if (!calculator.isCalculating()) {
            calculator.startCalculations();
        }
    } else if (calculator.isCalculating()) {
        calculator.stopCalculations();
    }
}

void HttpClientManager::sleep()
{
    logging::logDebug("Sleep occurred. Should stop HttpClientManager.");
}

void HttpClientManager::wake(std::chrono::seconds /*sleepTime*/)
{
    logging::logDebug("Wake occurred. Should restart HttpClientManager.");
}

void HttpClientManager::onAuthenticated(const AuthenticationTokens& tokens)
{
    // In this handler and those below that emit a signal, the flag changes first, so a directly
    // connected slot that calls isAuthenticated() gets the new answer.
    m_authenticated.exchange(authenticated);
    emit authSuccess(tokens);
}

// Only drops the flag; no signal tells the application of a failed sign-in from here.
void HttpClientManager::onAuthenticationFailed(const AuthenticationTokens& /*tokens*/)
{
    m_authenticated.exchange(notAuthenticated);
}

void HttpClientManager::onAuthenticationLost()
{
    m_authenticated.exchange(notAuthenticated);
    emit authLost();
}

void HttpClientManager::onAccessTokenRefreshed(const AuthenticationTokens& tokens)
{
    m_authenticated.exchange(authenticated);
    emit accessTokenRefreshed(tokens);
}

// Leaves m_authenticated as it is and emits nothing: a failed refresh by itself does not count
// here as a lost sign-in, which onAuthenticationLost() reports.
void HttpClientManager::onAccessTokenRefreshFailed(const AuthenticationTokens& /*tokens*/)
{
    logging::logWarning("HttpClientManager authentication refresh token failed.");
}

void HttpClientManager::onAccessTokenExpired()
{
    // The sign-in counts as gone while the token is expired; a later successful refresh sets the
    // flag again in onAccessTokenRefreshed().
    m_authenticated.exchange(notAuthenticated);
    emit accessTokenExpired();
}

} // namespace zel::http
