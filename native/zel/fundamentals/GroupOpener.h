#pragma once

#include "zel/fundamentals/NamedDeferredAction.h"

class QSettings;
class QString;

namespace zel::fundamentals {

// Keeps a settings group open for the life of a scope, however the scope ends. The settings
// object is not owned and must outlive the opener.
class GroupOpener {
public:
    GroupOpener(const QString& group, QSettings& settings);

private:
    NamedDeferredAction m_closer;
};

} // namespace zel::fundamentals
