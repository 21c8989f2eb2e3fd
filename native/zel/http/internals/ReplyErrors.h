#pragma once

// What the workers write when a reply reports a network or TLS error. TLS errors are never
// ignored: the handshake fails and the request ends with its error.

#include <QtCore/QList>
#include <QtNetwork/QSslError>

#include <cstdint>
#include <string>
#include <string_view>

class QNetworkReply;

namespace zel::http::internals {

// "{description} ({code})" of each error, joined with "', '".
[[nodiscard]] std::string describeSslErrors(const QList<QSslError>& errors);

// The reply's errorOccurred: a log line with the code and the reply's own description.
void onReplyErrorOccurred(std::string_view logUrlText, std::uint64_t requestId, std::string_view setName,
    int networkError, const QNetworkReply& reply);

// The reply's sslErrors: the codes and their descriptions are logged, nothing is ignored.
void onReplySslErrors(std::uint64_t requestId, std::string_view setName, const QList<QSslError>& errors);

} // namespace zel::http::internals
