#pragma once

#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QString>

class QObject;

namespace zel::frontend_contexts {

// How one context is published to the page: under its channel name, with the slot that the
// page calls once as soon as the channel is up, if the context has one.
struct ContextRegistration {
    QString name;
    // Not owned: the context itself.
    QObject* object = nullptr;
    fundamentals::Optional<QString> initMethod;
};

// By channel name, then the object's name, then the init method (none before any); texts in
// QString order. Records equal in all three are one entry of an ordered set, which keeps the
// first one inserted.
[[nodiscard]] bool operator<(const ContextRegistration& left, const ContextRegistration& right);

} // namespace zel::frontend_contexts
