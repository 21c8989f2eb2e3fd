#pragma once

#include "tests/support/common/Waiting.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkReply>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace zel::test_support {

struct QtRequest {
    std::string url;
    QByteArray verb = "GET";
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    // The only authority the client trusts (PEM file).
    std::string trustedAuthority;
};

struct QtReply {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QUrl url; // after redirects
    QList<QNetworkReply::RawHeaderPair> headers;
    bool timedOut = false;

    [[nodiscard]] QByteArray header(const QByteArray& name) const;
};

// Sends the request with Qt Network (redirects followed unless less safe, at most 10) and runs
// an event loop until the reply finishes or the time runs out.
QtReply fetch(QNetworkAccessManager& manager, const QtRequest& request, std::chrono::milliseconds timeout = waitLimit);

} // namespace zel::test_support
