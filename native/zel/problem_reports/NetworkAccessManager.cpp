#include "zel/problem_reports/NetworkAccessManager.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

namespace zel::problem_reports::internals {

QtNetworkAccessManager::QtNetworkAccessManager(QObject* parent)
    : NetworkAccessManager(parent)
    , m_manager(new QNetworkAccessManager(this))
{
}

SharedReply QtNetworkAccessManager::post(const QNetworkRequest& request, const QByteArray& body)
{
    QNetworkReply* reply = m_manager->post(request, body);
    // The shared pointer owns it from here, not the manager.
    reply->setParent(nullptr);
    return SharedReply(reply, [](QNetworkReply* each) { each->deleteLater(); });
}

} // namespace zel::problem_reports::internals
