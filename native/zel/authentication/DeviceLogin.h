#pragma once

#include "zel/authentication/SignInResult.h"
#include "zel/authentication/ZelAccountRequests.h"
#include "zel/authentication/ZelAccountService.h"
#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/SupportedPlatform.h"
#include "zel/fundamentals/clocks/ChronoAlgorithms.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/fundamentals/signals/AbortSignal.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>
#include <cstdint>
#include <functional>

namespace zel::http {
class RequestSender;
}

namespace zel::authentication {

// The device authorization grant (RFC 8628) at the maker's account service: device data is asked
// for, its address handed to the page (to open in the browser, or as a QR code to scan with
// another device), and the token endpoint polled until the player signed in, denied, the code
// expired or the attempt was aborted. Everything runs on the calling (pool) thread; the signals
// are emitted from it.
class DeviceLogin : public QObject {
    Q_OBJECT

public:
    struct DeviceData {
        QString deviceCode;
        QString userCode;
        QString verificationUri;
        QString verificationUriComplete;
        // Seconds.
        std::uint32_t expiresIn = 0;
        std::uint32_t interval = 0;
    };

    // Blocks for the duration, or less once the abort signal is raised.
    using Wait = std::function<void(std::chrono::milliseconds, const fundamentals::AbortSignal&)>;
    // The store's platform token for the device request; forced fresh when the flag is set.
    using PlatformTokenSource = std::function<fundamentals::Optional<internals::PlatformToken>(bool forceRefresh)>;

    // The seconds that the service's "slow_down" adds to the polling interval.
    static constexpr std::chrono::seconds slowDownStep{5};

    // The sender, the service and the clock are not owned and must outlive this object. The clock
    // measures the device code's lifetime; the wait runs between polls (by default a sleep that
    // ends early on abort).
    DeviceLogin(http::RequestSender& sender, const ZelAccountService& service, bool onSteamDeck,
        fundamentals::SupportedPlatform platform, environment::ZelGameId gameId, const fundamentals::SteadyClock& clock,
        Wait wait = {}, QObject* parent = nullptr);

    // The whole flow for ExternalBrowser or QrCode; throws TracedError for another method, and
    // when the device data cannot be had.
    [[nodiscard]] SignInResult obtainRefreshToken(const fundamentals::AbortSignal& abortSignal,
        AuthenticationMethod method, const PlatformTokenSource& platformTokenSource);

signals:
    void qrCodeReceived(QString registrationUrl, QString qrCode,
        zel::fundamentals::chrono_algorithms::EpochTimePoint expiresAt, int size);
    void qrCodeRequestFailed();
    void openInExternalBrowser(QString url);

private:
    [[nodiscard]] DeviceData requestDeviceData(
        const fundamentals::AbortSignal& abortSignal, const PlatformTokenSource& platformTokenSource);
    void publishQrCode(const QString& address, std::uint32_t expiresIn);
    [[nodiscard]] SignInResult pollForTokens(
        const fundamentals::AbortSignal& abortSignal, const DeviceData& deviceData);

    http::RequestSender& m_sender;
    const ZelAccountService& m_service;
    bool m_onSteamDeck;
    fundamentals::SupportedPlatform m_platform;
    environment::ZelGameId m_gameId;
    const fundamentals::SteadyClock& m_clock;
    Wait m_wait;
};

namespace internals {

// A QR code as the page draws it: the modules per side and SVG path data.
struct QrCodePath {
    int size = 0;
    QString path;
};

// The seconds between polls for the interval the service sent: below one second, 5.
[[nodiscard]] std::uint32_t pollingInterval(std::int32_t sent);

// The device authorization request; the platform-token fields only with a token.
[[nodiscard]] http::HttpRequest makeDeviceAuthorizationRequest(const ZelAccountService& service, bool onSteamDeck,
    const fundamentals::SupportedPlatform& platform, const environment::ZelGameId& gameId,
    const fundamentals::Optional<PlatformToken>& platformToken);
[[nodiscard]] http::HttpRequest makeDeviceTokenRequest(const ZelAccountService& service, const QString& deviceCode);

// The text (UTF-8) as a QR code at error-correction level Medium or better, in the smallest
// version that holds it.
[[nodiscard]] QrCodePath qrCodePath(const QString& text);

// One "M<x>,<y>h1v1h-1z" square per dark module, rows first, shifted by a border of 2 modules
// and separated by single spaces. Throws TracedError "Border too large." for a size beyond
// 2147483643.
[[nodiscard]] QString toSvgPath(int size, const std::function<bool(int x, int y)>& isDark);

// Sleeps for the duration in short steps, returning early once the signal is raised.
void waitUnlessAborted(std::chrono::milliseconds duration, const fundamentals::AbortSignal& abortSignal);

} // namespace internals

} // namespace zel::authentication
