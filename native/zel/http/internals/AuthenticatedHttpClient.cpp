/*
 * Attaches an access token to outgoing requests and reacts when the server refuses it. The send
 * variants meet in dispatch, which passes requests without authorization straight on, adds the
 * token while it is valid, refuses when nobody is logged in and queues the rest. Replies to
 * authorized requests pass an OnResponseSniffer, whose check queues a request answered with 401
 * until its retry limit is reached. The thread that queues a request may run the token refresh
 * itself, one thread at a time. Tokens, queue, listeners and retry counts have a mutex each, and
 * callbacks run with none of them held.
 */
#include "zel/http/internals/AuthenticatedHttpClient.h"

#include "zel/error_handling/TracedError.h"
#include "zel/http/HttpResponse.h"
#include "zel/http/RequestSender.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"
#include "zel/problem_reports/ProblemReportSender.h"

#include <utility>

namespace zel::http::internals {

namespace {

// Serves twice: as the name of the request header and as the key under which the problem report
// sender knows the value provider.
constexpr const char* authorizationKey = "Authorization";
constexpr const char* tokenQueryKey = "token";
constexpr const char* bearerPrefix = "Bearer ";
constexpr int unauthorizedStatus = 401;

} // namespace

OnResponseSniffer::OnResponseSniffer(Check check, std::shared_ptr<ResponseListener> wrapped)
    : m_check(std::move(check))
    , m_wrapped(std::move(wrapped))
{
}

void OnResponseSniffer::onStarted() { }

// The check gets its own shared_ptr to the wrapped listener. False means that it kept the listener
// for another attempt, so the listener must not hear of this response; true hands the response on.
void OnResponseSniffer::onSuccess(const HttpRequest& request, const HttpResponse& response)
{
    if (m_check(request, response, m_wrapped)) {
        m_wrapped->onSuccess(request, response);
    }
}

// Errors are passed on unchecked, even with a response attached; only onSuccess can lead to
// another attempt.
void OnResponseSniffer::onError(
    const HttpRequest& request, const ErrorType& error, const fundamentals::Optional<HttpResponse>& response)
{
    m_wrapped->onError(request, error, response);
}

AuthenticatedHttpClient::AuthenticatedHttpClient(std::string clientId, std::string clientSecret,
    const fundamentals::SteadyClock& clock, const fundamentals::Optional<std::string>& userAgent,
    std::uint64_t downloadWorkerCount, fundamentals::Optional<BytesPerSecond> bandwidthLimit,
    const fundamentals::PauseSignal& pauseSignal, const fundamentals::Optional<std::string>& eTagDbSuffix,
    std::uint64_t normalWorkerCount, std::shared_ptr<AuthenticationListener> listener, TokenRefresher refresher)
    : m_clientId(std::move(clientId))
    , m_clientSecret(std::move(clientSecret))
    , m_clock(clock)
    , m_threadedClient(std::make_unique<ThreadedHttpClient>(
          clock, userAgent, downloadWorkerCount, bandwidthLimit, pauseSignal, eTagDbSuffix, normalWorkerCount))
    , m_refresher(std::move(refresher))
{
    registerAuthenticationTokensMetaType();
    connect(m_threadedClient.get(), &ThreadedHttpClient::speedUpdated, this, &AuthenticatedHttpClient::speedUpdated);
    connect(m_threadedClient.get(), &ThreadedHttpClient::receivedNotAcceptableResponse, this,
        &AuthenticatedHttpClient::receivedNotAcceptableResponse);
    // The constructor's listener is the first in the list, so it is called before those that
    // addListener appends.
    m_listeners.push_back(std::move(listener));
    if (auto* reportSender = problem_reports::ProblemReportSender::instance()) {
        // The provider captures this client by its bare pointer, so it has to be unregistered
        // before the client goes; the destructor does that.
        reportSender->registerValueProvider(authorizationKey, [this] { return authorizationValue(); });
        m_reportSender = reportSender;
    }
}

AuthenticatedHttpClient::~AuthenticatedHttpClient()
{
    logging::logTrace("Destroying authenticated HTTP client.");
    auto* reportSender = problem_reports::ProblemReportSender::instance();
    // The stored pointer is only compared. A report sender that has gone or been replaced since
    // the registration is left alone.
    if (reportSender != nullptr && reportSender == m_reportSender) {
        logging::logTrace("Unregistering authorisation key provider.");
        // An exception that leaves a destructor ends the process, so a failed unregistration is
        // only logged.
        try {
            reportSender->unregisterValueProvider(authorizationKey);
        } catch (const error_handling::TracedError& error) {
            logging::logWarning("{}", error.what());
        }
    }
    logging::logTrace("Authenticated HTTP client destruction complete.");
    // The workers and listeners end while this client is whole: a listener may send again through
    // it (a refused token's retry).
    m_threadedClient->stop();
    // reset() empties the pointer before it deletes the client, so a listener that sends during
    // the deletion would go through a null pointer. That is why stop() comes first.
    m_threadedClient.reset();
}

void AuthenticatedHttpClient::send(HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    dispatch(SendMode::Now, {}, {}, request, std::move(listener));
}

void AuthenticatedHttpClient::sendAfter(
    std::chrono::milliseconds delay, HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    dispatch(SendMode::After, delay, {}, request, std::move(listener));
}

void AuthenticatedHttpClient::sendAt(
    std::chrono::steady_clock::time_point time, HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    dispatch(SendMode::At, {}, time, request, std::move(listener));
}

// Common path of the three send variants; delay counts only for After and time only for At.
// Requests without authorization skip the token state and the sniffer, so their listener sees a
// 401 like any other response.
void AuthenticatedHttpClient::dispatch(SendMode mode, std::chrono::milliseconds delay,
    std::chrono::steady_clock::time_point time, HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    if (request.authorizationMode == HttpRequest::AuthorizationMode::None) {
        RequestSender& sender = m_threadedClient->senderFor(request.queueType);
        switch (mode) {
        case SendMode::Now:
            sender.send(request, std::move(listener));
            return;
        case SendMode::After:
            sender.sendAfter(delay, request, std::move(listener));
            return;
        case SendMode::At:
            sender.sendAt(time, request, std::move(listener));
            return;
        }
        return;
    }
    // Read once, so that the branches below decide on the same value even if another thread
    // changes the state in between.
    const TokenState state = m_tokenState.load();
    if (state == TokenState::Valid && !isAccessTokenExpired()) {
        switch (mode) {
        case SendMode::Now:
            sendRequestWithAuthentication(request, std::move(listener));
            return;
        case SendMode::After:
            sendRequestWithAuthenticationAfter(delay, request, std::move(listener));
            return;
        case SendMode::At:
            sendRequestWithAuthenticationAt(time, request, std::move(listener));
            return;
        }
        return;
    }
    if (state == TokenState::NotAvailable) {
        logging::logCritical(
            "No request should be sent before any login action. Resource: {}", request.path.toStdString());
        // Without a login there is no refresh token to wait for, so the request is not queued. The
        // listener is called on the sending thread, before the send call returns.
        listener->onError(request, ResponseListener::ErrorType::Other, {});
        return;
    }
    // At most one of the two optionals is filled. With SendMode::Now both stay empty, which
    // sendDeferredRequests reads as "send at once".
    deferRequest(request, std::move(listener),
        mode == SendMode::After ? fundamentals::Optional<std::chrono::milliseconds>(delay)
                                : fundamentals::Optional<std::chrono::milliseconds>(),
        mode == SendMode::At ? fundamentals::Optional<std::chrono::steady_clock::time_point>(time)
                             : fundamentals::Optional<std::chrono::steady_clock::time_point>());
}

// The lambda holds this client's bare pointer, so no response may arrive after the client is gone;
// the destructor stops the inner client for that reason.
std::shared_ptr<ResponseListener> AuthenticatedHttpClient::sniffing(std::shared_ptr<ResponseListener> listener)
{
    return std::make_shared<OnResponseSniffer>(
        [this](const HttpRequest& request, const HttpResponse& response, std::shared_ptr<ResponseListener> wrapped) {
            return checkAuthorizationResponse(request, response, std::move(wrapped));
        },
        std::move(listener));
}

void AuthenticatedHttpClient::sendRequestWithAuthentication(
    HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    // Must come before the send, as it writes the token into the request. The delayed variants add
    // it now too, not when the delay ends.
    addAuthorization(request);
    m_threadedClient->senderFor(request.queueType).send(request, sniffing(std::move(listener)));
}

void AuthenticatedHttpClient::sendRequestWithAuthenticationAfter(
    const std::chrono::milliseconds& delay, HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    addAuthorization(request);
    m_threadedClient->senderFor(request.queueType).sendAfter(delay, request, sniffing(std::move(listener)));
}

void AuthenticatedHttpClient::sendRequestWithAuthenticationAt(
    const std::chrono::steady_clock::time_point& time, HttpRequest& request, std::shared_ptr<ResponseListener> listener)
{
    addAuthorization(request);
    m_threadedClient->senderFor(request.queueType).sendAt(time, request, sniffing(std::move(listener)));
}

// Changes the caller's request in place. Header mode sends the prepared "Bearer <token>" text,
// query mode the bare token.
void AuthenticatedHttpClient::addAuthorization(HttpRequest& request)
{
    switch (request.authorizationMode) {
    case HttpRequest::AuthorizationMode::Header: {
        std::string authorization;
        std::string token;
        {
            // Both strings are copied under one lock, so the logged token belongs to the header
            // that is sent, even if a refresh replaces them meanwhile.
            const std::lock_guard lock(m_tokenMutex);
            authorization = m_authorization;
            token = m_accessToken;
        }
        // Replaces rather than adds: a request that comes round again still holds the header of
        // its earlier attempt.
        request.headers.replace(authorizationKey, authorization);
        logging::httpTrafficLogger.information(
            "Sending request with authorization header: {}", bearerPrefix + tokenLogText(token));
        break;
    }
    case HttpRequest::AuthorizationMode::QueryParameter: {
        const std::string token = accessToken();
        // A retried request carries the rejected token already; the server would read that one.
        request.query.replace(tokenQueryKey, token);
        logging::httpTrafficLogger.information("Sending request with authorization param: {}", tokenLogText(token));
        break;
    }
    case HttpRequest::AuthorizationMode::None:
        break;
    }
}

// Stores a copy of the request, as the caller's may be gone before it is taken up again. While the
// token is Invalid, the calling thread may then run the refresh itself and blocks for as long as
// that takes.
void AuthenticatedHttpClient::deferRequest(const HttpRequest& request, std::shared_ptr<ResponseListener> listener,
    fundamentals::Optional<std::chrono::milliseconds> delay,
    fundamentals::Optional<std::chrono::steady_clock::time_point> time)
{
    logging::logInformation("Scheduling a request for sending later. URL: '{:uo}'", request);
    auto record = std::make_unique<DeferredRequest>(
        DeferredRequest{request, std::move(listener), std::move(delay), std::move(time)});
    {
        const std::lock_guard lock(m_queueMutex);
        m_queue.push_back(std::move(record));
    }
    m_queueChanged.notify_one();
    // One refresh at a time; a request that arrives while it ends starts the next one, so no
    // request is left waiting with nobody refreshing.
    while (m_tokenState.load() == TokenState::Invalid && deferredRequestCount() != 0) {
        bool expected = false;
        if (!m_refreshInFlight.compare_exchange_strong(expected, true)) {
            return;
        }
        // Clears the flag at the end of each round, also when the refresher or a listener throws.
        // A flag left set would keep every later refresh from starting.
        struct Release {
            std::atomic<bool>& flag;
            ~Release() { flag.store(false); }
        } release{m_refreshInFlight};
        performRefresh();
    }
}

// Goes past dispatch and its state check straight to the authenticated senders, which write the
// current token into each request. Records are sent with the queue unlocked, so other threads can
// go on queueing.
void AuthenticatedHttpClient::sendDeferredRequests()
{
    logging::logInformation("Sending {} scheduled requests.", deferredRequestCount());
    while (auto record = takeFront()) {
        if (record->delay.hasValue()) {
            // The delay starts anew here: a request with a 5 s delay that waited 2 s in the queue
            // goes out about 7 s after its call. A fixed time, in the branch below, is not shifted
            // by the wait.
            sendRequestWithAuthenticationAfter(record->delay.value(), record->request, std::move(record->listener));
        } else if (record->time.hasValue()) {
            sendRequestWithAuthenticationAt(record->time.value(), record->request, std::move(record->listener));
        } else {
            sendRequestWithAuthentication(record->request, std::move(record->listener));
        }
    }
}

// Null stands for an empty queue and ends the loops of the callers. Test and removal share one
// lock, so two threads cannot take the same record.
std::unique_ptr<DeferredRequest> AuthenticatedHttpClient::takeFront()
{
    const std::lock_guard lock(m_queueMutex);
    if (m_queue.empty()) {
        return nullptr;
    }
    auto record = std::move(m_queue.front());
    m_queue.pop_front();
    return record;
}

std::size_t AuthenticatedHttpClient::deferredRequestCount() const
{
    const std::lock_guard lock(m_queueMutex);
    return m_queue.size();
}

// Runs the refresh on the calling thread and sorts its outcome. Outcomes other than Success do not
// change the token state here, so it stays Invalid and the next request that needs a token starts
// another refresh.
void AuthenticatedHttpClient::performRefresh()
{
    std::string refreshToken;
    fundamentals::Optional<std::string> sessionId;
    TokenRefresher refresher;
    {
        // Copies what the refresher needs, so the lock is free during the network call; other
        // threads read tokens under it, and finishAuthentication takes it again.
        const std::lock_guard lock(m_tokenMutex);
        refreshToken = m_refreshToken;
        sessionId = m_sessionId;
        refresher = m_refresher;
    }
    logging::securityLogger.information("Performing a refresh request: refresh token={}", tokenLogText(refreshToken));
    // Uses the inner client's sender. Sent through this client with authorization, the refresh
    // would be queued behind the very token it is to renew.
    const AuthenticationTokens result = refresher(m_threadedClient->senderFor(HttpRequest::QueueType::Normal),
        refreshToken, m_clientId, m_clientSecret, sessionId);
    using Status = AuthenticationTokens::Status;
    switch (result.status) {
    case Status::Success:
        finishAuthentication(result);
        return;
    case Status::InvalidRequest:
        logging::logWarning("Authorization response is HTTP_INVALID_REQUEST; assuming our credentials are invalid.");
        // Nobody refreshes with credentials that are known to be invalid: the waiting requests
        // would wait for ever.
        failDeferredRequests();
        for (const auto& listener : listeners()) {
            listener->onAuthenticationLost();
        }
        return;
    case Status::Failed:
    case Status::Denied:
        failAuthentication(result);
        return;
    case Status::TimedOut:
    case Status::Cancelled:
        // No refresh is under way any more, so nothing would release the waiting requests.
        failDeferredRequests();
        return;
    }
}

// Stores the tokens first and tells the listeners afterwards, so a listener that sends a request
// at once already finds the new token.
void AuthenticatedHttpClient::finishAuthentication(const AuthenticationTokens& tokens)
{
    // Has to be read before setAuthenticated makes the state Valid: it tells a first login
    // (NotAvailable) from a refresh, and so which callback the listeners get.
    const TokenState before = m_tokenState.load();
    setAuthenticated(tokens);
    logging::securityLogger.information("Finished authentication: access token={}, refresh token={}",
        tokenLogText(tokens.accessToken), tokenLogText(tokens.refreshToken));
    for (const auto& listener : listeners()) {
        if (before == TokenState::NotAvailable) {
            listener->onAuthenticated(tokens);
        } else {
            listener->onAccessTokenRefreshed(tokens);
        }
    }
}

// The token state tells the two cases apart: NotAvailable means that a login failed, any other
// state that a refresh did. Denied and Failed differ only in the log text.
void AuthenticatedHttpClient::failAuthentication(const AuthenticationTokens& tokens)
{
    const bool denied = tokens.status == AuthenticationTokens::Status::Denied;
    if (m_tokenState.load() == TokenState::NotAvailable) {
        if (denied) {
            logging::logInformation("Access is denied during authentication.");
        } else {
            logging::logWarning("Failed to authenticate.");
        }
        for (const auto& listener : listeners()) {
            listener->onAuthenticationFailed(tokens);
        }
        return;
    }
    if (denied) {
        logging::logInformation("Access is denied during refresh authentication.");
    } else {
        logging::logWarning("Failed to refresh authentication.");
    }
    // The waiting requests get their error before the listeners learn of the failed refresh.
    failDeferredRequests();
    for (const auto& listener : listeners()) {
        listener->onAccessTokenRefreshFailed(tokens);
    }
}

// Takes one record at a time until the queue is empty, so requests queued while the loop runs are
// failed as well. The queue is unlocked during onError, which lets a listener send again without a
// deadlock.
void AuthenticatedHttpClient::failDeferredRequests()
{
    logging::logInformation("Failing {} scheduled requests", deferredRequestCount());
    while (auto record = takeFront()) {
        record->listener->onError(record->request, ResponseListener::ErrorType::Other, {});
    }
}

void AuthenticatedHttpClient::setAuthenticated(const AuthenticationTokens& tokens)
{
    logging::logDebug("Setting user as authenticated with userId {}.", tokens.userId);
    {
        const std::lock_guard lock(m_tokenMutex);
        m_refreshToken = tokens.refreshToken;
        m_accessToken = tokens.accessToken;
        // Counted from now on the client's own clock, so the server's time of day plays no part.
        // With expiresIn 3600 and the clock at 100 s, the expiry is 3,700 s.
        m_expiry = m_clock.now() + std::chrono::seconds(tokens.expiresIn);
        // Kept as the complete header text, because checkAuthorizationResponse compares it with
        // the header of a refused request.
        m_authorization = bearerPrefix + tokens.accessToken;
        m_userId = tokens.userId;
        m_sessionId = tokens.sessionId;
    }
    // Valid only once the new token is in place, so no sender reads the old one as valid.
    changeTokenState(TokenState::Valid);
}

void AuthenticatedHttpClient::clearAuthentication()
{
    logging::logInformation("Clearing authentication.");
    // The reverse of setAuthenticated's order: the state goes first, so new requests are refused
    // before the tokens are wiped. m_expiry keeps its old value, which isAccessTokenExpired does
    // not read until the state is Valid again.
    changeTokenState(TokenState::NotAvailable);
    {
        const std::lock_guard lock(m_tokenMutex);
        m_userId = 0;
        m_sessionId = {};
        m_accessToken.clear();
        m_refreshToken.clear();
        m_authorization.clear();
    }
    for (const auto& listener : listeners()) {
        listener->onAuthenticationLost();
    }
}

// False also when there is no valid token, so the result alone does not make a token usable;
// callers check the state as well. At the exact expiry time the token still counts as good.
bool AuthenticatedHttpClient::isAccessTokenExpired() const
{
    if (m_tokenState.load() != TokenState::Valid) {
        return false;
    }
    return m_clock.now() > expiry();
}

void AuthenticatedHttpClient::changeTokenState(TokenState state)
{
    // exchange returns the old state in the same step, so the logged change is the one that took
    // place even when two threads switch at once.
    const TokenState before = m_tokenState.exchange(state);
    logging::logInformation("Changing access token state from '{}' to '{}'.", fundamentals::toValueName(before),
        fundamentals::toValueName(state));
}

// Decides whether a response goes to the listener (true) or its request is queued for another
// attempt (false). Only a 401 within the retry limit gives false.
bool AuthenticatedHttpClient::checkAuthorizationResponse(
    const HttpRequest& request, const HttpResponse& response, std::shared_ptr<ResponseListener> listener)
{
    if (response.status.hasValue() && static_cast<int>(response.status.value()) == unauthorizedStatus) {
        if (m_tokenState.load() == TokenState::Valid) {
            const std::string sent = request.header(authorizationKey);
            bool current = false;
            {
                const std::lock_guard lock(m_tokenMutex);
                // Only a refusal of the token in use makes it Invalid. If a request sent with
                // "Bearer A" is refused after a refresh brought B, the texts differ and B is kept.
                current = !sent.empty() && sent == m_authorization;
            }
            if (current) {
                logging::logWarning("It was the current authorization header that failed; invalidating access token.");
                changeTokenState(TokenState::Invalid);
            }
        }
        std::uint32_t count = 0;
        {
            const std::lock_guard lock(m_retriesMutex);
            // A new id starts at 0, so its first 401 counts as 1. The lock ends before
            // deferRequest, which may block on a whole refresh.
            count = ++m_retries[request.requestId];
        }
        if (count <= maximumAuthenticationRetries) {
            // No delay or time is passed on: whatever the first sending had to wait for is already
            // over.
            deferRequest(request, std::move(listener), {}, {});
            return false;
        }
        logging::logWarning("Request {} exceeded authentication retry limit.", request.requestId);
    }
    // Reached by responses other than 401 and by a 401 over the limit, which the listener then
    // sees itself. The count is dropped, so the same id would start from 0 again.
    const std::lock_guard lock(m_retriesMutex);
    m_retries.erase(request.requestId);
    return true;
}

// Returns a copy, as do the getters below: a reference would be read after the lock is released,
// while a refresh may be replacing the string.
std::string AuthenticatedHttpClient::accessToken() const
{
    const std::lock_guard lock(m_tokenMutex);
    return m_accessToken;
}

std::string AuthenticatedHttpClient::refreshToken() const
{
    const std::lock_guard lock(m_tokenMutex);
    return m_refreshToken;
}

std::uint64_t AuthenticatedHttpClient::userId() const
{
    const std::lock_guard lock(m_tokenMutex);
    return m_userId;
}

fundamentals::Optional<std::string> AuthenticatedHttpClient::sessionId() const
{
    const std::lock_guard lock(m_tokenMutex);
    return m_sessionId;
}

std::chrono::steady_clock::time_point AuthenticatedHttpClient::expiry() const
{
    const std::lock_guard lock(m_tokenMutex);
    return m_expiry;
}

// Changes the id alone; the next setAuthenticated overwrites it and clearAuthentication sets it to
// 0.
void AuthenticatedHttpClient::setUserId(std::uint64_t userId)
{
    const std::lock_guard lock(m_tokenMutex);
    m_userId = userId;
}

// Callers loop over this copy without the lock, so a callback may add or remove listeners. One
// removed during a round can still be called in it; the copied shared_ptr keeps it alive until
// then.
std::vector<std::shared_ptr<AuthenticationListener>> AuthenticatedHttpClient::listeners() const
{
    const std::lock_guard lock(m_listenersMutex);
    return m_listeners;
}

// Duplicates are not filtered: a listener added twice is called twice for each event.
void AuthenticatedHttpClient::addListener(std::shared_ptr<AuthenticationListener> listener)
{
    const std::lock_guard lock(m_listenersMutex);
    m_listeners.push_back(std::move(listener));
}

void AuthenticatedHttpClient::removeListener(const std::shared_ptr<AuthenticationListener>& listener)
{
    const std::lock_guard lock(m_listenersMutex);
    // Compares by address and removes every entry of that listener; an unknown one changes
    // nothing.
    std::erase_if(m_listeners, [&](const auto& entry) { return entry.get() == listener.get(); });
}

// Gives the report sender the header text only while the token is usable, otherwise an empty
// optional. The expiry check comes before the lock because expiry() takes the same mutex.
fundamentals::Optional<std::string> AuthenticatedHttpClient::authorizationValue() const
{
    if (m_tokenState.load() != TokenState::Valid || isAccessTokenExpired()) {
        return {};
    }
    const std::lock_guard lock(m_tokenMutex);
    return fundamentals::Optional<std::string>(m_authorization);
}

} // namespace zel::http::internals
