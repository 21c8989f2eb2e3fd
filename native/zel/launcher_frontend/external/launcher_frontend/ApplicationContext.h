#pragma once

#include "zel/frontend_contexts/FrontendContext.h"
#include "zel/fundamentals/language/Language.h"

#include <QtCore/QString>

#include <string>

namespace zel::launcher_frontend {

// The "application" context: who the page talks to (client id, language, version, A/B variant),
// and the page's set-up and load notifications, language choice and quit request. Main thread.
class ApplicationContext : public frontend_contexts::FrontendContext {
    Q_OBJECT
    Q_PROPERTY(QString clientId READ clientId CONSTANT)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(int variant READ variant CONSTANT)

public:
    // The client id is UTF-8 text: the active authenticator's client identifier.
    ApplicationContext(
        fundamentals::language::NivLanguage language, const std::string& clientId, int variant, QObject* parent);
    ~ApplicationContext() override;

    [[nodiscard]] frontend_contexts::ContextRegistration registration() override;

    [[nodiscard]] QString clientId() const { return m_clientId; }
    // The locale code of the current language as the language table writes it.
    [[nodiscard]] QString language() const;
    // The program's own version, all four numbers.
    [[nodiscard]] QString version() const;
    [[nodiscard]] int variant() const { return m_variant; }

signals:
    void quitApplicationRequested();
    void frontendLoadSignaled();
    void setUpFinished();
    void languageChangeRequested(zel::fundamentals::language::NivLanguage newValue);
    // Carries the code exactly as the page wrote it.
    void languageChanged(const QString& newValue);

public slots:
    // The init method: the page calls it once, right after the channel is up.
    void finalizeSetup();
    void frontendLoadFinished();
    // Takes a locale code (any letter case, or a legacy code); an unknown one is logged and
    // dropped.
    void setLanguage(const QString& newValue);
    void quit();

private:
    fundamentals::language::NivLanguage m_language;
    QString m_clientId;
    int m_variant;
};

} // namespace zel::launcher_frontend
