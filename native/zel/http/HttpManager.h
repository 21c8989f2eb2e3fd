#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/AuthenticationListener.h"
#include "zel/http/AuthenticationTokens.h"
#include "zel/http/BytesPerSecond.h"

#include <QtCore/QObject>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zel::http {

// The controls of the HTTP client (authentication, workers, bandwidth) and its token signals.
// HttpClientManager implements it; the authenticator sets the tokens through it and follows its
// signals.
class HttpManager : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void clearAuthentication() = 0;
    virtual void resetAuthentication() = 0;
    virtual void setAsAuthenticated(const AuthenticationTokens& tokens) = 0;
    virtual void setAsAuthenticatedOffline(std::uint64_t userId) = 0;
    virtual void addAuthenticationListener(std::shared_ptr<internals::AuthenticationListener> listener) = 0;
    virtual void removeAuthenticationListener(std::shared_ptr<internals::AuthenticationListener> listener) = 0;
    virtual void setNormalProcessorCount(std::size_t count) = 0;
    virtual void setDownloadProcessorCount(std::size_t count) = 0;
    virtual void setBandwidthLimit(fundamentals::Optional<BytesPerSecond> limit) = 0;
    [[nodiscard]] virtual bool isBandwidthLimitEnabled() = 0;

signals:
    void accessTokenRefreshed(zel::http::AuthenticationTokens result);
    void accessTokenExpired();
    void authLost();
};

} // namespace zel::http
