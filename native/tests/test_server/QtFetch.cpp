/*
 * Sends one request on the calling thread and returns the outcome as plain values, so a test needs
 * neither signals nor reply objects. The reply's fields are read after it has finished or been
 * aborted, so a time-out passes through the same lines and is told apart by timedOut.
 */
#include "QtFetch.h"

#include "tests/support/common/Waiting.h"
#include "tests/support/http_server/TestCertificates.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>

namespace zel::test_support {

QByteArray QtReply::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

QtReply fetch(QNetworkAccessManager& manager, const QtRequest& request, std::chrono::milliseconds timeout)
{
    QNetworkRequest networkRequest(QUrl(QString::fromStdString(request.url)));
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(10);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // An empty authority means the test authority. The chosen file replaces the default
    // authorities, so a server signed by another one fails the handshake.
    const std::string& authority = request.trustedAuthority.empty() ? testAuthorityPath() : request.trustedAuthority;
    tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(authority)));
    networkRequest.setSslConfiguration(tls);
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }

    QNetworkReply* reply = request.verb == "HEAD"
        ? manager.head(networkRequest)
        : manager.sendCustomRequest(networkRequest, request.verb, request.body);
    QtReply result;
    if (!processEventsUntil([reply] { return reply->isFinished(); }, timeout)) {
        result.timedOut = true;
        reply->abort();
    }
    result.error = reply->error();
    // Without a response the attribute is invalid and toInt gives 0, as after a failed handshake.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.url = reply->url();
    result.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return result;
}

} // namespace zel::test_support
