#include "zel/origin_handling/OriginLauncher.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/logging/Logging.h"
#include "zel/origin_handling/OriginFolders.h"
#include "zel/origin_handling/OriginOfferIds.h"

#include "platform/desktop_start/DesktopStarter.h"

#include <QtCore/QDirIterator>
#include <QtCore/QUrl>

#include <fmt/format.h>

namespace zel::origin_handling {

namespace {

// A marker file of that exact name anywhere below the folder.
bool containsFileNamed(const file_system::Path& folder, const QString& name)
{
    QDirIterator iterator(
        QString::fromStdString(folder.text()), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (iterator.hasNext()) {
        // fileName() describes the entry that next() has just moved to, so the step comes before
        // the comparison.
        iterator.next();
        if (iterator.fileName() == name) {
            return true;
        }
    }
    return false;
}

} // namespace

OriginLauncher::OriginLauncher(::platform::desktop_start::DesktopStarter& starter)
    : m_starter(starter)
{
}

void OriginLauncher::launch(const environment::ZelGameId& gameId)
{
    // Throws for an undetected game before the disk is searched or the desktop is asked for
    // anything.
    const QString offerId = detectedOfferIdFor(gameId);
    const bool subscription = containsFileNamed(localContentPath(), offerId + QStringLiteral("@subscription.mfst"));
    // The id and this suffix go into the address through a single arg() call. With chained calls,
    // a "%2F" in the encoded id could be taken for the placeholder "%2".
    const QString suffix = subscription ? QStringLiteral("&externalType=subscription") : QString();
    logging::logInformation("Requested to launch the Origin game '{}' via protocol.", gameId);
    // The address goes to the desktop as one argument, so its "&" stays plain.
    const QString address
        = QStringLiteral("origin2://game/launch?offerIds=%1%2")
              .arg(QString::fromLatin1(QUrl::toPercentEncoding(offerId, QByteArrayLiteral(":"))), suffix);
    const auto pid = m_starter.startAddress(address.toStdString());
    if (!pid.hasValue()) {
        throw error_handling::TracedError(fmt::format("Failed to launch the Origin game '{}' via protocol.", gameId));
    }
    logging::logInformation("The Origin game '{}' was launched via protocol under PID {}.", gameId, pid.value());
}

fundamentals::SupportedPlatform OriginLauncher::platform() const
{
    return fundamentals::platforms::origin;
}

} // namespace zel::origin_handling
