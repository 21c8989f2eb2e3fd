/*
 * Pairs QSettings::beginGroup with an endGroup deferred to the opener's destruction. endGroup
 * closes the innermost group, so nested openers must end in reverse order.
 */
#include "zel/fundamentals/GroupOpener.h"

#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/logging/Logging.h"

#include <QtCore/QSettings>
#include <QtCore/QString>

namespace zel::fundamentals {

GroupOpener::GroupOpener(const QString& group, QSettings& settings)
    : m_closer("Closing Group: " + group.toStdString(), [&settings] { settings.endGroup(); })
{
    logging::logDebug("Opening Group: {}", group);
    settings.beginGroup(group);
}

} // namespace zel::fundamentals
