#pragma once

#include "zel/environment/OnlineStatus.h"
#include "zel/frontend_contexts/FrontendContext.h"
#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <string>

namespace zel::launcher_frontend {

// The "system" context: the machine as the page needs to know it (operating system, graphics
// driver versions, online state, the user's country and its store region, Steam Deck). Main
// thread.
class SystemContext : public frontend_contexts::FrontendContext {
    Q_OBJECT
    Q_PROPERTY(QString os READ os CONSTANT)
    Q_PROPERTY(QString osVersion READ osVersion CONSTANT)
    Q_PROPERTY(QVariant nvidiaDriverVersion READ nvidiaDriverVersion CONSTANT)
    Q_PROPERTY(QVariant amdDriverVersion READ amdDriverVersion CONSTANT)
    Q_PROPERTY(QVariant intelDriverVersion READ intelDriverVersion CONSTANT)
    Q_PROPERTY(QString onlineState READ onlineState NOTIFY onlineStateChanged)
    Q_PROPERTY(QVariant country READ country CONSTANT)
    Q_PROPERTY(QVariant storeRegion READ storeRegion CONSTANT)
    Q_PROPERTY(bool isOnSteamDeck READ isOnSteamDeck CONSTANT)

public:
    // The country is the system's (userCountry()).
    SystemContext(bool isOnSteamDeck, QObject* parent);
    // country: an ISO 3166 alpha-3 code, or empty when the system cannot tell.
    SystemContext(bool isOnSteamDeck, fundamentals::Optional<std::string> country, QObject* parent);

    [[nodiscard]] frontend_contexts::ContextRegistration registration() override;

    [[nodiscard]] static QString os();
    // Asks the system at each read.
    [[nodiscard]] static QString osVersion();
    // Read from the registry once per process; null when the vendor has no driver.
    [[nodiscard]] static QVariant nvidiaDriverVersion();
    [[nodiscard]] static QVariant amdDriverVersion();
    [[nodiscard]] static QVariant intelDriverVersion();
    [[nodiscard]] QString onlineState() const;
    [[nodiscard]] QVariant country() const;
    // Null, with a debug line, for a country outside the store-region table.
    [[nodiscard]] QVariant storeRegion() const;
    [[nodiscard]] bool isOnSteamDeck() const { return m_isOnSteamDeck; }

signals:
    void onlineStateChanged(const QString& isOnLine);

public slots:
    // Announces the state on every call, also when it did not change.
    void setOnlineState(zel::environment::OnlineStatus onlineState);

private:
    bool m_isOnSteamDeck;
    environment::OnlineStatus m_onlineState = environment::OnlineStatus::Unknown;
    fundamentals::Optional<std::string> m_country;
};

// The store region of an ISO 3166 alpha-3 country code ("POL" is "PL", "DEU" is "EU"); empty
// for a code outside the table, which is exact and case-sensitive.
[[nodiscard]] fundamentals::Optional<std::string> storeRegionOf(const std::string& countryCode);

} // namespace zel::launcher_frontend
