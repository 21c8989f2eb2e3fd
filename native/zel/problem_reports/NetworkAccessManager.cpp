/*
 * Posts through a Qt manager created on first use and gives the reply to a shared pointer with its
 * own deleter.
 */
#include "zel/problem_reports/NetworkAccessManager.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

namespace zel::problem_reports::internals {

QtNetworkAccessManager::QtNetworkAccessManager(QObject* parent)
    : NetworkAccessManager(parent)
{
}

SharedReply QtNetworkAccessManager::post(const QNetworkRequest& request, const QByteArray& body)
{
    if (m_manager == nullptr) {
        // Qt wants a child created on its parent's thread, so the first post must run on this
        // object's thread.
        m_manager = new QNetworkAccessManager(this);
    }
    QNetworkReply* reply = m_manager->post(request, body);
    // The shared pointer owns it from here, not the manager.
    reply->setParent(nullptr);
    return SharedReply(reply, [](QNetworkReply* each) { each->deleteLater(); });
}

} // namespace zel::problem_reports::internals
