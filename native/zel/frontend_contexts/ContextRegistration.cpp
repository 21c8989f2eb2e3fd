/*
 * Orders registrations by the first of three keys that differs, so that a set can hold them.
 */
#include "zel/frontend_contexts/ContextRegistration.h"

#include <QtCore/QObject>

namespace zel::frontend_contexts {
namespace {

QString objectNameOf(const QObject* object)
{
    // A null object sorts like one without a name.
    return object != nullptr ? object->objectName() : QString();
}

} // namespace

bool operator<(const ContextRegistration& left, const ContextRegistration& right)
{
    if (left.name != right.name) {
        return left.name < right.name;
    }
    const QString leftObjectName = objectNameOf(left.object);
    const QString rightObjectName = objectNameOf(right.object);
    if (leftObjectName != rightObjectName) {
        return leftObjectName < rightObjectName;
    }
    // With both missing this gives false in either direction, which makes the records equivalent;
    // value() below is reached only when both are set.
    if (!left.initMethod.hasValue() || !right.initMethod.hasValue()) {
        return !left.initMethod.hasValue() && right.initMethod.hasValue();
    }
    return left.initMethod.value() < right.initMethod.value();
}

} // namespace zel::frontend_contexts
