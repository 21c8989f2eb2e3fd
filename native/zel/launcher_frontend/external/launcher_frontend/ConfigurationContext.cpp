/*
 * Answers the page's reads of the service hosts by asking the remote configuration anew and
 * converting the result to a QString. The context stores nothing and sends no signals, so a page
 * that keeps a value hears of no later change.
 */
#include "zel/launcher_frontend/external/launcher_frontend/ConfigurationContext.h"

#include "zel/configuration/RemoteConfiguration.h"

namespace zel::launcher_frontend {
namespace {

// Gives the bare bool argument a readable name. The authorization-code redirect address passes
// false to the same embedHost call, since it supplies its own encoded scheme.
constexpr bool withHttpsPrefix = true;

} // namespace

ConfigurationContext::ConfigurationContext(QObject* parent)
    : FrontendContext(parent)
{
}

frontend_contexts::ContextRegistration ConfigurationContext::registration()
{
    return {QStringLiteral("configuration"), this, {}};
}

QString ConfigurationContext::remoteConfigurationHost()
{
    return QString::fromStdString(configuration::remoteConfiguration().remoteConfigHost(withHttpsPrefix));
}

QString ConfigurationContext::authenticationHost()
{
    return QString::fromStdString(configuration::remoteConfiguration().authHost(withHttpsPrefix));
}

QString ConfigurationContext::logInHost()
{
    return QString::fromStdString(configuration::remoteConfiguration().loginHost(withHttpsPrefix));
}

QString ConfigurationContext::embedHost()
{
    return QString::fromStdString(configuration::remoteConfiguration().embedHost(withHttpsPrefix));
}

QString ConfigurationContext::usersHost()
{
    return QString::fromStdString(configuration::remoteConfiguration().usersHost(withHttpsPrefix));
}

} // namespace zel::launcher_frontend
