#pragma once

// The HTTP client's types that queued connections between its threads carry, declared to Qt's
// meta-type system.

#include "zel/fundamentals/QtPointers.h"

#include <QtCore/QMetaType>

class QNetworkAccessManager;

namespace zel::http {

// Registers the request context and the shared network access manager under every spelling that
// the client's signal declarations use. Call once on the main thread at start-up, before the
// HTTP client manager is built.
void registerHttpClientMetaTypes();

} // namespace zel::http

Q_DECLARE_METATYPE(zel::fundamentals::SharedQtPtr<QNetworkAccessManager>)
