/*
 * Exchanges refresh tokens for access tokens, hands them to the HTTP manager and keeps a timer for
 * the next renewal. Sign-in and refresh run the same request loop, requestTokens(), as executor
 * tasks; their result callbacks then restart the timer and save the new refresh token. The
 * manager's signals are handled by direct connection, on the thread that emits them. One mutex
 * guards the timer, and another guards loading the stored token for a refresh. A thread-local
 * marker tells an authLost caused by this class from a real one, since only a real one may delete
 * the stored token.
 */
#include "zel/authentication/Authenticator.h"

#include "zel/connectivity/InternetConnectionInterface.h"
#include "zel/http/HttpClientManager.h"
#include "zel/http/HttpResponse.h"
#include "zel/json/Parsing.h"
#include "zel/logging/Logging.h"
#include "zel/threads/UiThread.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Parser.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <exception>
#include <utility>

namespace zel::authentication {
namespace {

using fundamentals::AbortSignal;
using fundamentals::Optional;
using State = SignInResult::State;

constexpr std::string_view executorName = "Authenticator executor";

// The authenticator that is clearing the manager's authentication on this thread: the manager's
// authLost echo of that is no lost authentication.
thread_local const Authenticator* clearingAuthenticator = nullptr;

// Three quarters of the lifetime, so that renewal falls due before the token expires: 3600 gives
// 2700 seconds. Multiplying first keeps the rounding loss below one second: 10 gives 7, where 10 /
// 4 * 3 would give 6.
std::chrono::seconds timerInterval(std::uint64_t expiresIn)
{
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(expiresIn * 3 / 4));
}

// Absent fields and values that do not convert to text both become the empty string, so callers
// can compare the result without handling exceptions. The emptiness check comes first because Poco
// throws when an empty Var is converted.
std::string textOf(const Poco::JSON::Object& object, const std::string& name)
{
    const Poco::Dynamic::Var value = object.get(name);
    if (value.isEmpty()) {
        return {};
    }
    try {
        return value.convert<std::string>();
    } catch (const std::exception&) {
        return {};
    }
}

void logOtherAnswer(const http::HttpResponse& response)
{
    logging::logWarning("Error '{}' during sign-in request: {}", response.status, http::maskedBodyLine(response));
}

void logRefreshFailed(State state)
{
    logging::logWarning("Failed to refresh the access token. SignInResult: {}.", fundamentals::toValueName(state));
}

} // namespace

Authenticator::Authenticator(http::HttpClientManager& httpManager, const fundamentals::SteadyClock& clock,
    std::unique_ptr<RefreshToken> refreshToken, const connectivity::InternetConnectionInterface& onlineState)
    : m_httpManager(httpManager)
    , m_clock(clock)
    , m_refreshToken(std::move(refreshToken))
    , m_onlineState(onlineState)
    , m_executor(std::string(executorName), 1)
{
    // Qt needs the types registered before a queued connection can carry them, so this precedes
    // any signal of this object.
    registerAuthenticationMetaTypes();
    auto& manager = static_cast<http::HttpManager&>(m_httpManager);
    connect(
        &manager, &http::HttpManager::accessTokenExpired, this, [this] { refreshAccessToken(); }, Qt::DirectConnection);
    connect(
        &manager, &http::HttpManager::accessTokenRefreshed, this,
        [this](const http::AuthenticationTokens& tokens) { handleAccessTokenRefreshedExternally(tokens); },
        Qt::DirectConnection);
    // Has to stay a direct connection: handleAuthenticationLost() compares a thread-local marker
    // that is set only during clearAuthentication(). A queued call would arrive after the marker
    // was reset, and a plain sign-out would then delete the stored token.
    connect(
        &manager, &http::HttpManager::authLost, this, [this] { handleAuthenticationLost(); }, Qt::DirectConnection);
    connect(this, &Authenticator::tokensAvailableForSignIn, this, &Authenticator::handleTokensAvailableForSignIn,
        Qt::DirectConnection);
}

Authenticator::~Authenticator()
{
    logging::logTrace("Destroying the authenticator.");
    // No signal of the manager may reach a half-destroyed object while the executor shuts down.
    disconnect(static_cast<http::HttpManager*>(&m_httpManager), nullptr, this, nullptr);
    clearAccessTokenTimer();
    // Shut down here, while the members are still alive, because the tasks and their callbacks use
    // this object.
    m_executor.shutdown();
}

// The stored refresh token stays, since clearAuthentication() marks the loss as our own. For the
// same reason handleAuthenticationLost() returns early, and signOutFinished is emitted once, from
// here.
void Authenticator::signOut()
{
    clearAccessTokenTimer();
    clearAuthentication();
    emit signOutFinished();
}

// Repeats the request until an answer settles the state. It neither informs the manager nor saves
// a new token; that is left to the callers. The stored token is touched only when the service
// rejects it with invalid_grant. Exceptions are left to the callers too.
SignInResult Authenticator::requestTokens(const AbortSignal& abortSignal, const RequestFunction& requestFunction)
{
    SignInResult result;
    int retryCount = 0;
    http::HttpResponse response;
    for (;;) {
        if (abortSignal.isAborted()) {
            logging::logDebug("Sign-in was aborted.");
            result.state = State::Cancelled;
            return result;
        }
        // Failed is the default for this round, so the early returns below need to set a state
        // only where it differs.
        result.state = State::Failed;
        // Whatever kept the request from succeeding, the state becomes TimedOut, and the response
        // is not looked at.
        if (requestFunction(abortSignal, response, retryCount) != RequestState::Succeeded) {
            logging::logWarning("The exchange token request is not ready.");
            result.state = State::TimedOut;
            return result;
        }
        // Parsed before the status is examined because both the 2xx and the 400 branch need the
        // object. A body that is no JSON object is not an error yet; it matters only for a 2xx.
        const Optional<Poco::JSON::Object> object = json::parseObjectQuietly(response.body);
        const Optional<int> status
            = response.status.hasValue() ? Optional<int>(static_cast<int>(response.status.value())) : Optional<int>();

        if (status.hasValue() && status.value() >= 200 && status.value() <= 299) {
            if (!object.hasValue()) {
                logging::logWarning("Unable to deserialize the auth response.");
                return result;
            }
            // A 2xx answer can still describe an error, so this check has to come before the state
            // is set to Success.
            if (object.value().has("error") || object.value().has("error_description")) {
                logging::logError(
                    "There was an error received while signing in. Response: {}", http::maskedBodyLine(response));
                return result;
            }
            result.state = State::Success;
            parseAuthResponse(object.value(), result);
            return result;
        }

        if (status.hasValue() && status.value() == 400 && object.hasValue()) {
            const std::string error = textOf(object.value(), "error");
            if (error == "invalid_grant") {
                logging::logError("Received 400 - invalid_grant. Forgetting refresh_token...");
                // A refused token would be loaded and refused again at the next sign-in, so it is
                // dropped at once.
                m_refreshToken->remove();
                // Nothing is left to refresh with.
                clearAccessTokenTimer();
                logOtherAnswer(response);
                return result;
            }
            if (textOf(object.value(), "error_description") == "No linked account") {
                logging::logInformation("Received 400 - No linked account. Sign in cancelled.");
                result.state = State::Cancelled;
                return result;
            }
            if (error == "The end user denied the authorization request") {
                logging::logInformation("Received 400 - Invalid Platform Token. Sign in cancelled.");
                result.state = State::Cancelled;
                return result;
            }
            // The account service forces a fresh platform token on a retry and sends none from the
            // second one on; a service that keeps answering this way gets no more requests.
            if (error == "expired_platform_token" && retryCount + 1 < maximumPlatformTokenAttempts) {
                // If the maximum were 3, retryCount would go 0, 1, 2: three requests, of which two
                // are retries. The third such answer skips this branch and ends as Failed.
                ++retryCount;
                logging::logWarning("Received 400 - Expired Platform Token. Retrying {} out of {}.", retryCount,
                    maximumPlatformTokenAttempts - 1);
                // Response and result start afresh, so nothing of the expired answer mixes with
                // the next one. The loop then checks for an abort before it sends again.
                response = http::HttpResponse();
                result = SignInResult();
                continue;
            }
        }

        logOtherAnswer(response);
        return result;
    }
}

Optional<SignInResult> Authenticator::signInWithTokenRequest(
    const AbortSignal& abortSignal, const RequestFunction& requestFunction)
{
    SignInResult result;
    bool handedOver = false;
    try {
        result = requestTokens(abortSignal, requestFunction);
        // Only a successful answer is parsed into the result, so failed, cancelled and timed-out
        // exchanges leave here with their state. The manager has not been told anything yet.
        if (result.refreshToken.empty()) {
            return result;
        }
        m_httpManager.setAsAuthenticated(toAuthenticationTokens(result));
        // Set only once the manager has accepted the tokens. From here on a failure, an exception
        // included, has to be undone by the clean-up at the end.
        handedOver = true;
        // When the token answer already carries the id, name and email, the extra request for the
        // user data is spared; one missing field is enough to need it.
        if (result.userId != 0 && !result.userName.empty() && !result.email.empty()) {
            return result;
        }
        if (!fetchUserData(abortSignal, result)) {
            logging::logError("There was an error while fetching the user info.");
            result.state = State::Failed;
        }
    } catch (const std::exception& error) {
        logging::logError("Failed to sign-in. {}", error.what());
        result.state = State::Failed;
    }
    // Requests, metrics and reports must not go out as a user whose sign-in the page shows failed.
    if (handedOver && result.state != State::Success) {
        // This takes back the manager's tokens but not the stored refresh token, so a later
        // sign-in can still try it.
        clearAuthentication();
    }
    return result;
}

void Authenticator::handleTokensAvailableForSignIn()
{
    emit signInStarted();
    Optional<std::string> token = m_refreshToken->load();
    logging::logInformation(
        "Attempting to auto sign-in, {} the persisted refresh token.", token.hasValue() ? "with" : "without");
    // Whichever callback runs, it answers signInStarted with signInFinished or signInCancelled.
    // The sign-in is attempted without a stored token too; sendTokenRequest() then gets an empty
    // optional.
    m_executor.schedule<Optional<SignInResult>>(
        "Sign in with optional refresh token",
        [this, token](const AbortSignal& abortSignal) {
            return signInWithTokenRequest(
                abortSignal, [this, &token](const AbortSignal& signal, http::HttpResponse& response, int retryCount) {
                    // The token is captured by reference here, which holds because the request
                    // function is used only while requestTokens() runs, inside the task that owns
                    // the copy.
                    return sendTokenRequest(token, signal, response, retryCount);
                });
        },
        [this](Optional<SignInResult>&& result) {
            finishSignIn(
                AuthenticationMethod::PersistedCredentials, result.hasValue() ? result.value() : SignInResult());
        },
        [this](const std::exception& error) {
            logging::logError(
                "An unexpected error occurred during sign-in with the optional refresh token. {}", error.what());
            emit signInFinished(AuthenticationMethod::PersistedCredentials, SignInResult());
        });
}

void Authenticator::finishSignIn(AuthenticationMethod method, const SignInResult& result)
{
    threads::expectUiThread();
    switch (result.state) {
    case State::Success: {
        const std::chrono::seconds interval = timerInterval(result.expiresIn);
        logging::logInformation(
            "Successfully Signed in. Setting the access token timer to new expiration of {}.", interval);
        restartAccessTokenTimer(interval);
        // Saved before the signal, so that listeners to signInFinished find the new token already
        // stored.
        m_refreshToken->save(result.refreshToken);
        emit signInFinished(method, result);
        return;
    }
    // A cancelled sign-in is announced by its own signal only, without signInFinished. The timer
    // is left alone here.
    case State::Cancelled:
        emit signInCancelled();
        return;
    case State::Failed:
    case State::Denied:
    case State::TimedOut:
        break;
    }
    emit signInFinished(method, result);
}

void Authenticator::refreshAccessToken()
{
    // Held from the check to the scheduling: the expiry signal is handled on the emitting thread,
    // and two callers could otherwise both find the executor idle and schedule a refresh each.
    const std::lock_guard lock(m_tokenMutex);
    // An operation still pending, such as a sign-in, makes this request drop out instead of
    // queueing behind it.
    if (m_executor.hasOperations()) {
        logging::logDebug("Won't refresh access token due to pending operations: {}", m_executor);
        return;
    }
    Optional<std::string> token = m_refreshToken->load();
    if (!token.hasValue()) {
        logging::logDebug("Won't refresh the access token as the refresh token has no value.");
        return;
    }
    m_executor.schedule<SignInResult>(
        "Refresh access token",
        [this, token](const AbortSignal& abortSignal) {
            return requestTokens(
                abortSignal, [this, &token](const AbortSignal& signal, http::HttpResponse& response, int retryCount) {
                    return sendTokenRequest(token, signal, response, retryCount);
                });
        },
        [this](SignInResult&& result) { finishAccessTokenRefresh(result); },
        [](const std::exception& error) {
            logging::logError(
                "An unexpected error occurred during the refreshing of the access token. {}", error.what());
            logRefreshFailed(State::Failed);
        });
}

void Authenticator::finishAccessTokenRefresh(const SignInResult& result)
{
    // A failed refresh is only logged: the manager keeps its tokens, and neither the timer nor the
    // stored token is changed here. With invalid_grant, requestTokens() has already removed both
    // of the latter.
    if (result.state != State::Success) {
        logRefreshFailed(result.state);
        return;
    }
    const std::chrono::seconds interval = timerInterval(result.expiresIn);
    logging::logInformation(
        "Successfully refreshed the access token. Setting the access token timer to a new expiration of {}.", interval);
    const http::AuthenticationTokens tokens = toAuthenticationTokens(result);
    // The manager gets the new tokens before accessTokenRefreshed is emitted, so requests sent by
    // its listeners already use them.
    m_httpManager.setAsAuthenticated(tokens);
    restartAccessTokenTimer(interval);
    m_refreshToken->save(result.refreshToken);
    emit accessTokenRefreshed(tokens);
}

void Authenticator::handleAccessTokenRefreshedExternally(const http::AuthenticationTokens& tokens)
{
    if (tokens.status != http::AuthenticationTokens::Status::Success) {
        return;
    }
    // A negative lifetime counts as 0. Converted directly to the unsigned type, -1 would become an
    // enormous one.
    const std::chrono::seconds interval
        = timerInterval(tokens.expiresIn < 0 ? 0 : static_cast<std::uint64_t>(tokens.expiresIn));
    const std::string refreshToken = tokens.refreshToken;
    // The task itself does nothing. It exists so that the timer and the token store are changed in
    // the executor's result callback instead of inside the manager's signal. The callback works on
    // copies, as the tokens reference need not outlive the signal.
    m_executor.schedule<void*>(
        "Updating timer for externally refreshed access token", [](const AbortSignal&) -> void* { return nullptr; },
        [this, interval, refreshToken](void*&&) {
            logging::logInformation("Resetting the access token timer to the new expiration of {}.", interval);
            restartAccessTokenTimer(interval);
            m_refreshToken->save(refreshToken);
        },
        // Nothing above throws: the task only hands over, and the token store logs its own failures.
        [](const std::exception&) {});
}

// Answers the manager's own refresh request through requestTokens(). The stored token takes
// precedence over the one passed in, which is used only when none is stored. The new tokens are
// merely returned: timer and store follow in handleAccessTokenRefreshedExternally() if the manager
// announces them.
http::AuthenticationTokens Authenticator::legacyRefreshAccessToken(http::RequestSender& /*sender*/,
    const std::string& refreshToken, std::string_view /*clientId*/, std::string_view /*clientSecret*/,
    const Optional<std::string>& /*sessionId*/)
{
    logging::logDebug("The legacy refresh access token is being called. Here be dragons.");
    Optional<std::string> token;
    {
        // Locked for the load alone; holding it during the exchange would block
        // refreshAccessToken() for as long as the request takes.
        const std::lock_guard lock(m_tokenMutex);
        token = m_refreshToken->load();
    }
    if (!token.hasValue()) {
        logging::logWarning("The internal refresh token is empty, but got a refresh request from the HTTP Manager. "
                            "Will use the provided token, but that should not have happened.");
        token = Optional<std::string>(refreshToken);
    }
    // The manager's thread must not end on an exception of the exchange.
    try {
        const AbortSignal neverAborted;
        const SignInResult result = requestTokens(
            neverAborted, [this, &token](const AbortSignal& signal, http::HttpResponse& response, int retryCount) {
                return sendTokenRequest(token, signal, response, retryCount);
            });
        return toAuthenticationTokens(result);
    } catch (const std::exception& error) {
        logging::logError("An unexpected error occurred during the refreshing of the access token. {}", error.what());
        logRefreshFailed(State::Failed);
        return toAuthenticationTokens(SignInResult());
    }
}

void Authenticator::handleAuthenticationLost()
{
    if (clearingAuthenticator == this) {
        // Our own sign-out or failed sign-in: the stored token belongs to the player still.
        return;
    }
    // Reached only for a loss this object did not cause on this thread. The stored token goes too,
    // so the next sign-in cannot use it.
    m_refreshToken->remove();
    clearAccessTokenTimer();
    emit signOutFinished();
}

void Authenticator::clearAuthentication()
{
    // The previous marker is remembered and put back, not simply set to null, so that nested
    // clearing on one thread leaves the outer call's marker intact.
    const Authenticator* const outer = clearingAuthenticator;
    clearingAuthenticator = this;
    try {
        m_httpManager.clearAuthentication();
    } catch (...) {
        // Without this, an exception would leave the marker set, and later real losses on this
        // thread would be ignored.
        clearingAuthenticator = outer;
        throw;
    }
    clearingAuthenticator = outer;
}

fundamentals::Optional<Authenticator::AccessTokenTimer> Authenticator::accessTokenTimer() const
{
    const std::lock_guard lock(m_timerMutex);
    // Returns a copy made under the lock, so the caller can read it while another thread restarts
    // or clears the timer.
    return m_accessTokenTimer;
}

void Authenticator::clearAccessTokenTimer()
{
    const std::lock_guard lock(m_timerMutex);
    m_accessTokenTimer.reset();
}

void Authenticator::restartAccessTokenTimer(std::chrono::seconds interval)
{
    const std::lock_guard lock(m_timerMutex);
    // Replaces a running timer as a whole: the new interval counts from now, and the old deadline
    // is gone.
    m_accessTokenTimer = Optional<AccessTokenTimer>(AccessTokenTimer::startingNow(m_clock, interval));
}

} // namespace zel::authentication
