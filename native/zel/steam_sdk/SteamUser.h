#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>

namespace platform::steam_sdk {
class SteamSdk;
}

namespace zel::steam_sdk {

namespace internals {
class AppTicketCallbackHandler;
}

// The player's Steam account as sign-in needs it: encrypted app tickets, kept for 60 seconds.
class SteamUser : public QObject {
    Q_OBJECT

public:
    // Throws TracedError when Steam offers no user interface. The clock must outlive the object.
    SteamUser(QObject* parent, ::platform::steam_sdk::SteamSdk& sdk,
        const fundamentals::SteadyClock& clock = fundamentals::processSteadyClock());
    explicit SteamUser(QObject* parent);
    ~SteamUser() override;
    SteamUser(const SteamUser&) = delete;
    SteamUser& operator=(const SteamUser&) = delete;

    // Answered through the two signals: at once on the calling thread from the cache, otherwise
    // from the main thread's callback pump.
    void requestEncryptedAppTicket();

signals:
    void encryptedAppTicketReceived(QByteArray encryptedAppTicket);
    void encryptedAppTicketFailed();

private:
    // A Qt child: deleted with this object.
    internals::AppTicketCallbackHandler* m_ticketHandler;
};

} // namespace zel::steam_sdk
