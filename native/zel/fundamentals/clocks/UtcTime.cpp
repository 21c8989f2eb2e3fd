/*
 * Turns a system clock point into UTC text by way of Qt's date type, with the current time as a
 * shortcut.
 */
#include "zel/fundamentals/clocks/UtcTime.h"

#include <QtCore/QDateTime>

namespace zel::fundamentals {

std::string utcTimeIso(std::chrono::system_clock::time_point point)
{
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(point.time_since_epoch());
    // Qt::ISODate drops the milliseconds, so 12:34:56.789 is written as 12:34:56Z.
    return QDateTime::fromMSecsSinceEpoch(milliseconds.count(), Qt::UTC).toString(Qt::ISODate).toStdString();
}

std::string currentUtcTimeIso()
{
    return utcTimeIso(std::chrono::system_clock::now());
}

} // namespace zel::fundamentals
