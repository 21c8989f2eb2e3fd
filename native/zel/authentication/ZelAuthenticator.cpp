/*
 * Signs the player in and out at the account service by running the blocking work as tasks on the
 * base class's executor, whose result and error callbacks then emit the outcome. Token requests
 * enter through sendTokenRequest, which sends the refresh token, a platform token or both, and
 * picks the host by the form of the refresh token. A device login is tracked by
 * m_deviceLoginOperation, so that a second one is refused and the running one can be cancelled.
 * The platform token extractor is made on first need and shared by sign-in, token requests and
 * sign-out.
 */
#include "zel/authentication/ZelAuthenticator.h"
#include "zel/json/Parsing.h"

#include "zel/connectivity/InternetConnectionInterface.h"
#include "zel/error_handling/TracedError.h"
#include "zel/http/HttpClientManager.h"
#include "zel/http/HttpResponse.h"
#include "zel/logging/Logging.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

namespace zel::authentication {
namespace {

using fundamentals::AbortSignal;
using fundamentals::Optional;
using http::synchronous_request::RetryMode;
using internals::PlatformToken;
using State = SignInResult::State;

// Token requests that may carry a platform token; the last attempt of the token loop goes without.
constexpr int maximumPlatformTokenRetries = Authenticator::maximumPlatformTokenAttempts - 1;

} // namespace

// The device login is built from m_service, m_onSteamDeck, m_platform and m_gameId, not from the
// parameters, which have been moved from by then. Those members must therefore stay declared
// before m_deviceLogin, because members are initialised in declaration order.
ZelAuthenticator::ZelAuthenticator(http::HttpClientManager& httpManager, const fundamentals::SteadyClock& clock,
    std::unique_ptr<RefreshToken> refreshToken, bool onSteamDeck, fundamentals::SupportedPlatform platform,
    environment::ZelGameId gameId, ExtractorFactory extractorFactory,
    const connectivity::InternetConnectionInterface& onlineState, ZelAccountService service,
    DeviceLogin::Wait deviceLoginWait)
    : Authenticator(httpManager, clock, std::move(refreshToken), onlineState)
    , m_service(std::move(service))
    , m_onSteamDeck(onSteamDeck)
    , m_platform(std::move(platform))
    , m_gameId(std::move(gameId))
    , m_deviceLogin(new DeviceLogin(
          httpManager, m_service, m_onSteamDeck, m_platform, m_gameId, clock, std::move(deviceLoginWait), this))
    , m_extractorFactory(std::move(extractorFactory))
{
    logging::logInformation("Using the ZEL authenticator.");
    // The device login's signals are passed on as the authenticator's own, so listeners connect to
    // the Authenticator interface alone.
    connect(m_deviceLogin, &DeviceLogin::qrCodeReceived, this, &Authenticator::qrCodeReceived);
    connect(m_deviceLogin, &DeviceLogin::qrCodeRequestFailed, this, &Authenticator::qrCodeRequestFailed);
    connect(m_deviceLogin, &DeviceLogin::openInExternalBrowser, this, &Authenticator::openInExternalBrowser);
}

ZelAuthenticator::~ZelAuthenticator()
{
    // The tasks use this object's members: they end before the members go.
    executor().shutdown();
}

// Not being signed in counts as a finished sign-out, while being offline or having no readable
// token counts as a failed one. Otherwise the request runs as a task, and only its success drops
// the access token timer and the authentication.
void ZelAuthenticator::signOut()
{
    if (!httpManager().isAuthenticated()) {
        logging::logWarning("The user is not signed in. No need to sign out.");
        emit signOutFinished();
        return;
    }
    if (!isOnline()) {
        logging::logWarning("The internet connection is offline. Cannot sign out.");
        // The player asked to leave: the next start must not sign in silently with the token.
        refreshTokenStore().remove();
        emit signOutFailed();
        return;
    }
    const Optional<std::string> token = refreshTokenStore().load();
    if (!token.hasValue()) {
        logging::logError("The user is signed, but refresh token is not accessible. Cannot sign out.");
        emit signOutFailed();
        return;
    }
    // Copied into the task, since logout removes the stored token while it still belongs to the
    // request in progress.
    const std::string refreshToken = token.value();
    executor().schedule<void*>(
        "Signing out fro ZEL accounts",
        [this, refreshToken](const AbortSignal& abortSignal) -> void* {
            logout(refreshToken, abortSignal);
            return nullptr;
        },
        [this](void*&&) {
            // Reached only when logout returns normally, which means a 2xx answer or a 400 with
            // "invalid_grant".
            clearAccessTokenTimer();
            clearAuthentication();
            emit signOutFinished();
        },
        [this](const std::exception& error) {
            logging::logError("Failed to sign out. Error: {}", error.what());
            emit signOutFailed();
        });
}

// Posts "client_id=...&refresh_token=...", followed by "&unlink_platform=..." when there is an
// extractor and "&product=..." when the game has a network id. It reports failure by throwing,
// which leads to the error callback in signOut. The stored token is gone by then, even though
// signOutFailed is emitted.
void ZelAuthenticator::logout(const std::string& refreshToken, const AbortSignal& abortSignal)
{
    std::string form = "client_id=" + internals::formValue(m_service.clientId)
        + "&refresh_token=" + internals::formValue(refreshToken);
    if (environment::PlatformTokenExtractor* const tokenExtractor = extractor(); tokenExtractor != nullptr) {
        form
            += "&unlink_platform=" + internals::formValue(internals::toAccountPlatformName(tokenExtractor->platform()));
    }
    internals::appendNetworkIdParameter(form, m_gameId, "product");
    http::HttpRequest request = internals::formRequest(m_service.accountHost(), internals::logoutPath, std::move(form));
    http::HttpResponse response;
    // The state tells only whether the exchange went through; the HTTP status of the answer is
    // judged separately below.
    const RequestState state = http::synchronous_request::perform(
        httpManager(), request, response, static_cast<int>(RetryMode::Standard), abortSignal);
    // The logout went out, or could not for want of a connection: either way the player left, and
    // the next start must not sign in again with the token.
    refreshTokenStore().remove();
    if (state != RequestState::Succeeded) {
        throw error_handling::TracedError("The logout request is not ready.");
    }
    // An answer without a status becomes 0, which matches neither the 2xx range nor 400 and so
    // ends in the final throw.
    const int status = response.status.hasValue() ? static_cast<int>(response.status.value()) : 0;
    if (status >= 200 && status <= 299) {
        return;
    }
    const Optional<Poco::JSON::Object> object = json::parseObjectQuietly(response.body);
    // In OAuth this error says that the refresh token is invalid, expired or revoked. There is no
    // session left to end with it, so the sign-out counts as done.
    if (status == 400 && object.hasValue() && internals::textMember(object.value(), "error") == "invalid_grant") {
        logging::logWarning(
            "Received 400 - invalid_grant. Sign out will continue (removing RT/AT and informing frontend.");
        return;
    }
    // The body is put in masked form because signOut writes this message to the log.
    throw error_handling::TracedError(
        fmt::format("Error '{}' during logout request: {}", response.status, http::maskedBodyLine(response)));
}

// Emits no signal, so a caller must not wait for signInFinished after this call.
void ZelAuthenticator::signInWithAuthorizationCode(const QString& /*code*/, const QString& /*redirectUri*/)
{
    logging::logError("Signing with Auth code is not supported in ZEL authenticator.");
}

// The view points into m_service and is valid only as long as the authenticator lives.
std::string_view ZelAuthenticator::clientId() const
{
    return m_service.clientId;
}

// When offline it returns without any signal, so signInStarted is seen only if an attempt really
// goes on to signInInternal.
void ZelAuthenticator::signInWithExternalBrowser()
{
    if (!isOnline()) {
        logging::logError("Trying to sign with External Browser while being offline.");
        return;
    }
    emit signInStarted();
    signInInternal(AuthenticationMethod::ExternalBrowser);
}

void ZelAuthenticator::requestQrCode()
{
    if (!isOnline()) {
        logging::logError("Trying to sign with Qr Code while being offline.");
        return;
    }
    emit signInStarted();
    signInInternal(AuthenticationMethod::QrCode);
}

// Runs one device login as a task. The task obtains the tokens and hands them to the HTTP manager;
// the callbacks clear m_deviceLoginOperation and report the result for the given method.
void ZelAuthenticator::signInInternal(AuthenticationMethod method)
{
    // A second request is answered with a default result, while the login already running goes on
    // undisturbed.
    if (m_deviceLoginOperation.hasValue()) {
        logging::logError("Sign-in is already ongoing.");
        emit signInFinished(method, SignInResult());
        return;
    }
    const std::string name = "Sign-in with " + fundamentals::toValueName(method);
    logging::logInformation("{}.", name);
    m_deviceLoginOperation = Optional<Poco::UUID>(executor().schedule<SignInResult>(
        name,
        [this, method](const AbortSignal& abortSignal) {
            // A login cancelled while still waiting in the executor ends here, before the service
            // is contacted.
            if (abortSignal.isAborted()) {
                SignInResult cancelled;
                cancelled.state = State::Cancelled;
                return cancelled;
            }
            // The callback holds abortSignal by reference, so it must not be kept beyond this
            // call. It goes through platformToken and thereby takes the extractor's lock.
            SignInResult result = m_deviceLogin->obtainRefreshToken(abortSignal, method,
                [this, &abortSignal](bool forceRefresh) { return platformToken(abortSignal, forceRefresh); });
            // An empty refresh token means that the login gave no tokens. Setting them inside the
            // task puts them in place before the result callback runs.
            if (!result.refreshToken.empty()) {
                httpManager().setAsAuthenticated(toAuthenticationTokens(result));
            }
            return result;
        },
        [this, method](SignInResult&& result) {
            m_deviceLoginOperation.reset();
            if (method == AuthenticationMethod::ExternalBrowser) {
                logging::logInformation("Received refresh token using external browser. Bringing launcher to front.");
                emit bringToFront();
            }
            finishSignIn(method, result);
        },
        [this, method](const std::exception& error) {
            logging::logError("An unexpected error occurred during logging in. {}", error.what());
            // Cleared before the signal, so that a slot which starts another sign-in at once is
            // not refused as already ongoing.
            m_deviceLoginOperation.reset();
            emit signInFinished(method, SignInResult());
        }));
}

// Returns whether the executor aborted the task; without a running login it returns false and
// emits nothing. The operation is forgotten immediately, so a new sign-in need not wait for the
// old task to wind down.
bool ZelAuthenticator::cancelDeviceLogin()
{
    logging::logInformation("Canceling Device Login.");
    if (!m_deviceLoginOperation.hasValue()) {
        return false;
    }
    const Poco::UUID operation = m_deviceLoginOperation.value();
    const bool aborted = executor().abort(operation, fundamentals::AbortReason::AuthLost);
    m_deviceLoginOperation.reset();
    emit signInCancelled();
    return aborted;
}

// Makes one attempt of the caller's token loop: retryCount only shapes the request. An exception
// from buildTokenRequest, when no token is at hand, passes through to the caller.
Authenticator::RequestState ZelAuthenticator::sendTokenRequest(const Optional<std::string>& refreshToken,
    const AbortSignal& abortSignal, http::HttpResponse& response, int retryCount)
{
    http::HttpRequest request = buildTokenRequest(refreshToken, abortSignal, retryCount);
    return http::synchronous_request::perform(
        httpManager(), request, response, static_cast<int>(RetryMode::Standard), abortSignal);
}

http::HttpRequest ZelAuthenticator::buildTokenRequest(
    const Optional<std::string>& refreshToken, const AbortSignal& abortSignal, int retryCount)
{
    // A refresh token without a decodable JWT payload, such as "abc", belongs to the legacy
    // service. With no refresh token at all the account service is used.
    const bool legacyService = refreshToken.hasValue() && !internals::decodeJwtPayload(refreshToken.value()).hasValue();
    Optional<PlatformToken> token;
    // If the maximum were 3 attempts, the limit here would be 2: retryCount 0 may send a cached
    // platform token, 1 forces a fresh one, and 2 sends none and relies on the refresh token.
    if (retryCount >= maximumPlatformTokenRetries) {
        logging::logError("Exceeded maximum number of retries ({}) for expired platform token.Sending the request "
                          "without platform token.",
            maximumPlatformTokenRetries);
    } else if (!legacyService) {
        // The first attempt may use the extractor's cached token; a retry needs a fresh one.
        token = platformToken(abortSignal, retryCount != 0);
    }
    // Reached, for example, on the last attempt of a player who has no stored refresh token.
    if (!legacyService && !token.hasValue() && !refreshToken.hasValue()) {
        throw error_handling::TracedError(
            "At least one of (PlatformToken, RefreshToken) is required for ZEL authenticator.");
    }
    // On the legacy path the platform token is empty in either branch above, so that request
    // always uses the refresh-token grant.
    return legacyService ? internals::makeTokenRequest(
               m_service, refreshToken, m_service.legacyAuthHost(), internals::legacyTokenPath, m_gameId, token)
                         : internals::makeTokenRequest(
                             m_service, refreshToken, m_service.accountHost(), internals::tokenPath, m_gameId, token);
}

void ZelAuthenticator::parseAuthResponse(const Poco::JSON::Object& object, SignInResult& result)
{
    internals::parseTokenResponse(object, result);
}

// Nothing is left to fetch, because parseAuthResponse already fills the user from the id token.
// The result stays untouched.
bool ZelAuthenticator::fetchUserData(const AbortSignal& /*abortSignal*/, SignInResult& /*result*/)
{
    logging::logError("UserData is fetched using auth response and id_token.");
    return false;
}

// Only finds out whether a silent sign-in has anything to work with and announces it by
// tokensAvailableForSignIn. Finding no token, or failing in the check, is logged without a signal.
void ZelAuthenticator::signInWithPersistedTokenInternal()
{
    executor().schedule<bool>(
        "Checking if at leat one token (refersh or platform) exists",
        [this](const AbortSignal& abortSignal) {
            // A stored refresh token settles the question, which spares asking the extractor.
            if (refreshTokenStore().load().hasValue()) {
                return true;
            }
            // A cached platform token is good enough for this check, but one with empty data
            // counts as none.
            const Optional<PlatformToken> token = platformToken(abortSignal, false);
            return token.hasValue() && !token.value().data.isEmpty();
        },
        [this](bool&& available) {
            if (available) {
                emit tokensAvailableForSignIn();
                return;
            }
            logging::logInformation("No token available. Will not signIn with Persisted Token.");
        },
        [](const std::exception& error) {
            logging::logError(
                "An unexpected error occurred during checking the persistance of tokens. {}", error.what());
        });
}

bool ZelAuthenticator::isOnline() const
{
    return onlineState().onlineStatus() == environment::OnlineStatus::Online;
}

// Concurrent first callers wait until one of them has run the factory. A factory that returns null
// is not asked again, whereas one that throws leaves the flag unset, so the next call tries once
// more. The pointer stays owned by m_extractor.
environment::PlatformTokenExtractor* ZelAuthenticator::extractor()
{
    std::call_once(m_extractorCreated, [this] {
        if (m_extractorFactory) {
            m_extractor = m_extractorFactory();
        }
    });
    return m_extractor.get();
}

// Asks the extractor for its token, forcing a new one on request.
Optional<PlatformToken> ZelAuthenticator::platformToken(const AbortSignal& abortSignal, bool forceRefresh)
{
    environment::PlatformTokenExtractor* const tokenExtractor = extractor();
    if (tokenExtractor == nullptr) {
        return {};
    }
    // Held during the whole extraction, so a second caller waits until the first has its token.
    // Creating the extractor needs no such lock, as extractor() has its own once flag.
    const std::lock_guard lock(m_extractorMutex);
    return tokenExtractor->token(abortSignal, forceRefresh);
}

} // namespace zel::authentication
