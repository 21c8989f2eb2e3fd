#pragma once

#include "zel/frontend_contexts/FrontendContext.h"

#include <QtCore/QString>

namespace zel::launcher_frontend {

// The "configuration" context: the https addresses of the account services of the current
// environment, read from the process-wide remote configuration at each read. Main thread.
class ConfigurationContext : public frontend_contexts::FrontendContext {
    Q_OBJECT
    Q_PROPERTY(QString remoteConfigurationHost READ remoteConfigurationHost CONSTANT)
    Q_PROPERTY(QString authenticationHost READ authenticationHost CONSTANT)
    Q_PROPERTY(QString logInHost READ logInHost CONSTANT)
    Q_PROPERTY(QString embedHost READ embedHost CONSTANT)
    Q_PROPERTY(QString usersHost READ usersHost CONSTANT)

public:
    explicit ConfigurationContext(QObject* parent);

    [[nodiscard]] frontend_contexts::ContextRegistration registration() override;

    [[nodiscard]] static QString remoteConfigurationHost();
    [[nodiscard]] static QString authenticationHost();
    [[nodiscard]] static QString logInHost();
    [[nodiscard]] static QString embedHost();
    [[nodiscard]] static QString usersHost();
};

} // namespace zel::launcher_frontend
