/*
 * Mirrors the signed-in user in four variants. Sign-in and sign-out both go through the setters,
 * which signal only when storeIfChanged reports a different value, so signing in again with the
 * same data stays silent.
 */
#include "zel/launcher_frontend/external/launcher_frontend/UserContext.h"

#include "zel/frontend_contexts/ChannelConventions.h"

#include <QtCore/QVariantMap>

namespace zel::launcher_frontend {
namespace {

using authentication::SignInResult;

// Both sizes, or none: the page cannot show half an avatar.
QVariant avatarOf(const SignInResult& result)
{
    // One missing address is enough to give null, even when the other is present.
    if (result.avatarUrl.empty() || result.avatar2xUrl.empty()) {
        return {};
    }
    return QVariantMap{{QStringLiteral("avatar1x"), QString::fromStdString(result.avatarUrl)},
        {QStringLiteral("avatar2x"), QString::fromStdString(result.avatar2xUrl)}};
}

} // namespace

UserContext::UserContext(QObject* parent)
    : FrontendContext(parent)
{
}

frontend_contexts::ContextRegistration UserContext::registration()
{
    return {QStringLiteral("user"), this, {}};
}

void UserContext::setAvatar(const QVariant& avatar)
{
    if (frontend_contexts::storeIfChanged(m_avatar, avatar)) {
        emit avatarChanged(m_avatar);
    }
}

void UserContext::setName(const QVariant& name)
{
    if (frontend_contexts::storeIfChanged(m_name, name)) {
        emit nameChanged(m_name);
    }
}

void UserContext::setId(const QVariant& id)
{
    if (frontend_contexts::storeIfChanged(m_id, id)) {
        emit idChanged(m_id);
    }
}

void UserContext::setEmail(const QVariant& email)
{
    if (frontend_contexts::storeIfChanged(m_email, email)) {
        emit emailChanged(m_email);
    }
}

void UserContext::onSignInFinished(authentication::AuthenticationMethod /*method*/, const SignInResult& result)
{
    // A failed or cancelled attempt leaves the stored user as it was instead of clearing it.
    if (result.state != SignInResult::State::Success) {
        return;
    }
    // Each setter signals on its own. A handler of avatarChanged can still read the previous name,
    // id and e-mail.
    setAvatar(avatarOf(result));
    setName(QString::fromStdString(result.userName));
    // Decimal text: a number would lose digits above 2^53 in the page.
    setId(QString::number(result.userId));
    setEmail(QString::fromStdString(result.email));
}

void UserContext::onSignOutFinished()
{
    // An empty initializer makes a null variant, the value the page sees before any sign-in. A
    // second sign-out finds nulls already stored and signals nothing.
    setAvatar({});
    setName({});
    setId({});
    setEmail({});
}

} // namespace zel::launcher_frontend
