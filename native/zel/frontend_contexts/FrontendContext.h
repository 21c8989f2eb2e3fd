#pragma once

#include "zel/frontend_contexts/ContextRegistration.h"

#include <QtCore/QObject>

namespace zel::frontend_contexts {

// Base of the objects that the page reaches over the web channel. A context only translates:
// page calls become typed request signals, native results become properties and page signals
// (the conventions are in ChannelConventions.h). Contexts live on the main thread, children of
// the main window.
class FrontendContext : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~FrontendContext() override;

    // A fresh record with the context's fixed channel name, the context itself and its init
    // method. No side effects.
    [[nodiscard]] virtual ContextRegistration registration() = 0;
};

} // namespace zel::frontend_contexts
