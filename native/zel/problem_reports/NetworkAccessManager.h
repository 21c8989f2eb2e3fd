#pragma once

#include <QtCore/QObject>

#include <memory>

class QByteArray;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace zel::problem_reports {

// A reply shared between the sender's tables; the last owner hands it to deferred deletion on its
// own thread.
using SharedReply = std::shared_ptr<QNetworkReply>;

// What the sender posts through, so that another implementation can take the network's place.
class NetworkAccessManager : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Runs on the thread that owns the manager.
    [[nodiscard]] virtual SharedReply post(const QNetworkRequest& request, const QByteArray& body) = 0;
};

namespace internals {

// Posts with a Qt network access manager of its own, made at the first post: most runs post
// nothing, and a program's start need not wait for Qt's network to be set up.
class QtNetworkAccessManager : public NetworkAccessManager {
    Q_OBJECT

public:
    explicit QtNetworkAccessManager(QObject* parent = nullptr);

    [[nodiscard]] SharedReply post(const QNetworkRequest& request, const QByteArray& body) override;

private:
    ::QNetworkAccessManager* m_manager = nullptr; // a Qt child once made
};

} // namespace internals

} // namespace zel::problem_reports
