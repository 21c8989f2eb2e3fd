#pragma once

#include "zel/authentication/SignInResult.h"
#include "zel/frontend_contexts/FrontendContext.h"

#include <QtCore/QVariant>

namespace zel::launcher_frontend {

// The "user" context: who is signed in (avatar addresses, name, id as decimal text, e-mail), all
// null while nobody is. Main thread.
class UserContext : public frontend_contexts::FrontendContext {
    Q_OBJECT
    Q_PROPERTY(QVariant avatar READ avatar WRITE setAvatar NOTIFY avatarChanged)
    Q_PROPERTY(QVariant name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QVariant id READ id WRITE setId NOTIFY idChanged)
    Q_PROPERTY(QVariant email READ email WRITE setEmail NOTIFY emailChanged)

public:
    explicit UserContext(QObject* parent);

    [[nodiscard]] frontend_contexts::ContextRegistration registration() override;

    // An object {"avatar1x", "avatar2x"}, or null.
    [[nodiscard]] QVariant avatar() const { return m_avatar; }
    [[nodiscard]] QVariant name() const { return m_name; }
    [[nodiscard]] QVariant id() const { return m_id; }
    [[nodiscard]] QVariant email() const { return m_email; }

    // Compare, store, notify; the page may write them too.
    void setAvatar(const QVariant& avatar);
    void setName(const QVariant& name);
    void setId(const QVariant& id);
    void setEmail(const QVariant& email);

signals:
    void avatarChanged(const QVariant& newValue);
    void nameChanged(const QVariant& newValue);
    void idChanged(const QVariant& newValue);
    void emailChanged(const QVariant& newValue);

public slots:
    // Only a successful sign-in changes the user; the method does not matter.
    void onSignInFinished(
        zel::authentication::AuthenticationMethod method, const zel::authentication::SignInResult& result);
    void onSignOutFinished();

private:
    QVariant m_avatar;
    QVariant m_name;
    QVariant m_id;
    QVariant m_email;
};

} // namespace zel::launcher_frontend
