/*
 * Signs a player in by having them approve the launcher on a web page while this code polls for
 * the outcome. obtainRefreshToken sets the order: requestDeviceData fetches the codes, the address
 * leaves as a signal for the browser or through publishQrCode, and pollForTokens repeats the token
 * request until an answer, the expiry or an abort ends it. The device data passes between these
 * steps as a value, so one attempt leaves nothing behind for the next. Ordinary endings come back
 * as a SignInResult state, whereas failing to get the device data or to draw the code throws. The
 * helpers in internals work on their arguments alone and can be tried without a DeviceLogin.
 */
#include "zel/authentication/DeviceLogin.h"

#include "zel/error_handling/TracedError.h"
#include "zel/http/HttpResponse.h"
#include "zel/http/RequestSender.h"
#include "zel/http/SynchronousRequest.h"
#include "zel/json/Parsing.h"
#include "zel/json/SignInFields.h"
#include "zel/logging/Logging.h"

#include <qrcodegen.hpp>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

namespace zel::authentication {
namespace {

using fundamentals::AbortSignal;
using fundamentals::Optional;
using http::synchronous_request::RequestState;
using http::synchronous_request::RetryMode;
using State = SignInResult::State;

// Device-data requests that may carry a platform token before one goes without.
constexpr int maximumPlatformTokenRetries = 2;
// Counted in modules and applied on every side, but left out of the size that qrCodePath reports.
// A 21-module code therefore covers coordinates 2 to 23, and whoever draws it needs a view 25
// wide.
constexpr int svgBorder = 2;
// Bounds how long a sleeping wait can overlook an abort: about 100 ms.
constexpr std::chrono::milliseconds waitStep{100};

// A response without a status counts as a failure; hasValue() has to be asked before value() is
// read.
bool isSuccessStatus(const http::HttpResponse& response)
{
    return response.status.hasValue() && static_cast<int>(response.status.value()) >= 200
        && static_cast<int>(response.status.value()) <= 299;
}

bool isStatus(const http::HttpResponse& response, int status)
{
    return response.status.hasValue() && static_cast<int>(response.status.value()) == status;
}

// Everything but the state keeps its default, so a Success still needs its tokens filled in by the
// caller.
SignInResult resultOf(State state)
{
    SignInResult result;
    result.state = state;
    return result;
}

} // namespace

namespace internals {

// The comparison is made while the number is still signed: 0 and -3 give 5, and 1 stays 1. Cast
// first, -1 would become a wait of 4294967295 seconds.
std::uint32_t pollingInterval(std::int32_t sent)
{
    // RFC 8628's default: an interval under a second would poll back to back.
    constexpr std::uint32_t defaultInterval = 5;
    return sent < 1 ? defaultInterval : static_cast<std::uint32_t>(sent);
}

http::HttpRequest makeDeviceAuthorizationRequest(const ZelAccountService& service, bool onSteamDeck,
    const fundamentals::SupportedPlatform& platform, const environment::ZelGameId& gameId,
    const Optional<PlatformToken>& platformToken)
{
    std::string form = fmt::format("client_id={}&scope=openid&vhz_device={}&vhz_platform={}",
        formValue(service.clientId), onSteamDeck ? "steam_deck" : "pc", formValue(toAccountPlatformName(platform)));
    appendNetworkIdParameter(form, gameId, "vhz_product");
    if (platformToken.hasValue()) {
        // A token without data still sends its type below, so the service gets the type alone in
        // that case.
        if (!platformToken.value().data.isEmpty()) {
            // The token is raw bytes; percent-encoding keeps a '&', '=' or '+' in it from being
            // read as form syntax.
            form += "&vhz_platform_token=" + platformToken.value().data.toPercentEncoding().toStdString();
        }
        form += "&vhz_platform_token_type=" + formValue(platformToken.value().type);
    }
    return formRequest(service.accountHost(), deviceAuthorizationPath, std::move(form));
}

http::HttpRequest makeDeviceTokenRequest(const ZelAccountService& service, const QString& deviceCode)
{
    return formRequest(service.accountHost(), tokenPath,
        "client_id=" + formValue(service.clientId) + "&device_code=" + formValue(deviceCode.toStdString())
            + "&grant_type=urn:ietf:params:oauth:grant-type:device_code");
}

QrCodePath qrCodePath(const QString& text)
{
    // Held in a local because encodeText reads through the pointer. It throws when the text fits
    // no QR version, which publishQrCode turns into a failed request.
    const QByteArray utf8 = text.toUtf8();
    const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(utf8.constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    // Capturing the code by reference is sound because toSvgPath makes all its calls before it
    // returns.
    return QrCodePath{
        code.getSize(), toSvgPath(code.getSize(), [&code](int x, int y) { return code.getModule(x, y); })};
}

QString toSvgPath(int size, const std::function<bool(int x, int y)>& isDark)
{
    // Compared by subtraction, since size + 4 could itself overflow an int. Past this check, x + 2
    // and y + 2 always fit.
    if (size > std::numeric_limits<int>::max() - 2 * svgBorder) {
        throw error_handling::TracedError("Border too large.");
    }
    QString path;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if (!isDark(x, y)) {
                continue;
            }
            // The square at the origin goes without a leading space. In a QR code that corner
            // belongs to a finder pattern and is dark, so it opens the path.
            if (x != 0 || y != 0) {
                path += QLatin1Char(' ');
            }
            // The module at x 3, y 1 becomes "M5,3h1v1h-1z": move to its shifted corner, then
            // right, down, left and close.
            path += QStringLiteral("M%1,%2h1v1h-1z").arg(x + svgBorder).arg(y + svgBorder);
        }
    }
    return path;
}

// The deadline is fixed once, so oversleeping in one step does not add up over the others. A zero
// or negative duration returns without sleeping.
void waitUnlessAborted(std::chrono::milliseconds duration, const AbortSignal& abortSignal)
{
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!abortSignal.isAborted()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return;
        }
        // The last step is cut to what remains: 250 ms is slept as 100, 100 and 50. The explicit
        // type is needed because the two durations have different units.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(waitStep, until - now));
    }
}

} // namespace internals

// An empty wait is replaced by the default here, so pollForTokens can call m_wait without checking
// it.
DeviceLogin::DeviceLogin(http::RequestSender& sender, const ZelAccountService& service, bool onSteamDeck,
    fundamentals::SupportedPlatform platform, environment::ZelGameId gameId, const fundamentals::SteadyClock& clock,
    Wait wait, QObject* parent)
    : QObject(parent)
    , m_sender(sender)
    , m_service(service)
    , m_onSteamDeck(onSteamDeck)
    , m_platform(std::move(platform))
    , m_gameId(std::move(gameId))
    , m_clock(clock)
    , m_wait(wait ? std::move(wait) : Wait(&internals::waitUnlessAborted))
{
    // The signals leave from a pool thread, and a queued connection can carry only argument types
    // known to Qt's meta-type system.
    registerAuthenticationMetaTypes();
}

SignInResult DeviceLogin::obtainRefreshToken(
    const AbortSignal& abortSignal, AuthenticationMethod method, const PlatformTokenSource& platformTokenSource)
{
    // Checked before anything is sent, so an unsupported method costs no request and emits no
    // signal.
    if (method != AuthenticationMethod::ExternalBrowser && method != AuthenticationMethod::QrCode) {
        throw error_handling::TracedError(
            fmt::format("Login using {} is not supported.", fundamentals::toValueName(method)));
    }
    logging::logInformation("Obtaining refresh token using {} login flow.", fundamentals::toValueName(method));
    const DeviceData deviceData = requestDeviceData(abortSignal, platformTokenSource);
    // Must precede any use of deviceData: after an abort requestDeviceData returns it empty, and
    // an empty address would be published.
    if (abortSignal.isAborted()) {
        logging::logDebug("Login using {} was aborted.", fundamentals::toValueName(method));
        return resultOf(State::Cancelled);
    }
    if (method == AuthenticationMethod::ExternalBrowser) {
        emit openInExternalBrowser(deviceData.verificationUriComplete);
    } else {
        publishQrCode(deviceData.verificationUriComplete, deviceData.expiresIn);
    }
    return pollForTokens(abortSignal, deviceData);
}

// Sends at most three requests, and only an expired platform token leads to another round: the
// first carries the cached token, the second a freshly forced one, the third none. Any other
// refusal ends the attempt at once.
DeviceLogin::DeviceData DeviceLogin::requestDeviceData(
    const AbortSignal& abortSignal, const PlatformTokenSource& platformTokenSource)
{
    logging::logInformation("Requesting device login data.");
    int retryCount = 0;
    for (;;) {
        Optional<internals::PlatformToken> platformToken;
        if (retryCount < maximumPlatformTokenRetries) {
            // A retry asks the store for a new token: the cached one is the one the service refused.
            platformToken
                = platformTokenSource ? platformTokenSource(retryCount != 0) : Optional<internals::PlatformToken>();
        } else {
            logging::logWarning("Exceeded maximum number of retries ({}) for expired platform token.Request will be "
                                "sent without the platform token",
                maximumPlatformTokenRetries);
        }
        http::HttpRequest request
            = internals::makeDeviceAuthorizationRequest(m_service, m_onSteamDeck, m_platform, m_gameId, platformToken);
        http::HttpResponse response;
        const RequestState state = http::synchronous_request::perform(
            m_sender, request, response, static_cast<int>(RetryMode::Single), abortSignal);
        // Looked at before the state, so that a request cut short by the user is not announced as
        // a failed one.
        if (abortSignal.isAborted()) {
            return {};
        }
        if (state != RequestState::Succeeded) {
            // The signal tells the page and the exception ends the flow; obtainRefreshToken then
            // gets no further than this step.
            emit qrCodeRequestFailed();
            throw error_handling::TracedError("Unable to fetch Device Login data.");
        }
        const Optional<Poco::JSON::Object> object = json::parseObjectQuietly(response.body);
        if (object.hasValue() && isSuccessStatus(response)) {
            namespace fields = json::sign_in_fields;
            DeviceData data;
            data.deviceCode = fields::deviceCode.read(object.value());
            data.userCode = fields::userCode.read(object.value());
            data.verificationUri = fields::verificationUri.read(object.value());
            data.verificationUriComplete = fields::verificationUriComplete.read(object.value());
            data.expiresIn = fields::deviceCodeExpiresIn.read(object.value());
            data.interval = internals::pollingInterval(fields::pollInterval.read(object.value()));
            return data;
        }
        // With retryCount at 2 the request went without a token, so the same answer again falls
        // through to the failure below instead of looping.
        if (object.hasValue() && isStatus(response, 400)
            && internals::textMember(object.value(), "error") == "expired_platform_token"
            && retryCount < maximumPlatformTokenRetries) {
            ++retryCount;
            logging::logWarning("Received 400 - Expired Platform Token. Retrying {} out of {}.", retryCount,
                maximumPlatformTokenRetries);
            continue;
        }
        emit qrCodeRequestFailed();
        throw error_handling::TracedError("Received failed response on Device Login data request.");
    }
}

// Announces the code before polling starts. A failure is both signalled and rethrown, because
// polling for a code that nobody can scan would hold the thread until it expires.
void DeviceLogin::publishQrCode(const QString& address, std::uint32_t expiresIn)
{
    try {
        const internals::QrCodePath code = internals::qrCodePath(address);
        logging::logInformation("Generated QR code SVG: size({}), string('{}')", code.size, code.path.toStdString());
        // Wall-clock time, as the expiry is meant for display, while pollForTokens measures with
        // m_clock. Fractions are dropped: 12:00:00.9 plus 600 seconds gives 12:10:00.
        const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        const fundamentals::chrono_algorithms::EpochTimePoint expiresAt = now + std::chrono::seconds(expiresIn);
        emit qrCodeReceived(address, code.path, expiresAt, code.size);
    } catch (const std::exception& error) {
        logging::logError("Unable to generate QR code. '{}'", error.what());
        emit qrCodeRequestFailed();
        throw;
    }
}

// Each round waits, checks for abort and expiry, and then asks, so the first request comes one
// interval after the address was published. Success, denial and an expired code end the loop; any
// other reply, an unreadable body or a failed transfer leads to another round.
SignInResult DeviceLogin::pollForTokens(const AbortSignal& abortSignal, const DeviceData& deviceData)
{
    logging::logInformation("Starting Device Login authentication check.");
    // Counted from here, slightly after the service issued the code, so the service may report the
    // expiry first; the "expired_token" branch covers that.
    const auto expiry = m_clock.now() + std::chrono::seconds(deviceData.expiresIn);
    std::chrono::seconds interval(deviceData.interval);
    for (;;) {
        if (!abortSignal.isAborted()) {
            m_wait(interval, abortSignal);
        }
        if (abortSignal.isAborted()) {
            logging::logInformation("Abort detected, cancelling polling.");
            return resultOf(State::Cancelled);
        }
        // An expired code is never granted: polling on would only block the sign-in slot.
        if (m_clock.now() >= expiry) {
            logging::logInformation("The device code has expired. Finishing polling...");
            return resultOf(State::TimedOut);
        }
        http::HttpRequest request = internals::makeDeviceTokenRequest(m_service, deviceData.deviceCode);
        http::HttpResponse response;
        const RequestState state = http::synchronous_request::perform(
            m_sender, request, response, static_cast<int>(RetryMode::Single), abortSignal);
        if (state == RequestState::Succeeded) {
            const Optional<Poco::JSON::Object> object = json::parseObjectQuietly(response.body);
            if (object.hasValue() && isSuccessStatus(response)) {
                logging::logInformation("The Device Login authentication check is complete.");
                SignInResult result = resultOf(State::Success);
                internals::parseTokenResponse(object.value(), result);
                return result;
            }
            // A body that is no JSON object yields an empty error, matches none of the branches
            // and is simply polled past.
            const std::string error = object.hasValue() ? internals::textMember(object.value(), "error") : "";
            if (isStatus(response, 400) && error == "access_denied") {
                logging::logInformation("User has denied the access. Finishing polling...");
                return resultOf(State::Denied);
            }
            if (isStatus(response, 400) && error == "expired_token") {
                logging::logInformation("The device code has expired. Finishing polling...");
                return resultOf(State::TimedOut);
            }
            // The increase lasts for the rest of the attempt and adds up: from 5 seconds, two such
            // replies lead to 15.
            if (isStatus(response, 400) && error == "slow_down") {
                interval += slowDownStep;
            }
            // Masked as every error body (a refusal may still carry a token), and on one line.
            logging::logDebug("The Device Login authentication check failed with the reply '{}'. Will wait for {} "
                              "before the next check.",
                http::maskedBodyLine(response), interval);
        } else {
            logging::logDebug("The Device Login authentication check is not ready yet.");
        }
        if (abortSignal.isAborted()) {
            return resultOf(State::Failed);
        }
    }
}

} // namespace zel::authentication
