/*
 * Starts a game of the EA app by handing the desktop an address that lists the game's content ids.
 * The ids come from the table that detection fills, so the game's manifest has to have been read
 * in this process before a launch.
 */
#include "zel/ea_handling/EaLauncher.h"

#include "zel/ea_handling/EaContentIds.h"
#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/logging/Logging.h"

#include "platform/desktop_start/DesktopStarter.h"

#include <QtCore/QUrl>

#include <fmt/format.h>

namespace zel::ea_handling {

EaLauncher::EaLauncher(::platform::desktop_start::DesktopStarter& starter)
    : m_starter(starter)
{
}

void EaLauncher::launch(const environment::ZelGameId& gameId)
{
    // Throws std::logic_error for a game whose ids were not read, before anything is started.
    const QStringList contentIds = detectedContentIdsFor(gameId);
    logging::logInformation("Requested to launch the EA App game '{}' via protocol.", gameId);
    // Each id is encoded on its own so that the separating commas stay; ":" may stand in a query.
    QStringList encoded;
    for (const QString& contentId : contentIds) {
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(contentId, QByteArrayLiteral(":"))));
    }
    // The ids "1001" and "A:2" make the address end in "1001,A:2".
    const QString address = QStringLiteral("origin2://game/launch/?offerIds=%1").arg(encoded.join(QLatin1Char(',')));
    const auto pid = m_starter.startAddress(address.toStdString());
    // An answer without a process id counts as a failed start.
    if (!pid.hasValue()) {
        throw error_handling::TracedError(fmt::format("Failed to launch the EA App game '{}' via protocol.", gameId));
    }
    logging::logInformation("The EA App game '{}' was launched via protocol under PID {}.", gameId, pid.value());
}

fundamentals::SupportedPlatform EaLauncher::platform() const
{
    return fundamentals::platforms::eaApp;
}

} // namespace zel::ea_handling
