#pragma once

// Read access to the registry by groups, behind an interface so that registry-driven logic can
// be tested with registries of its own. Every operation is const: a registry object only reads,
// and entering or leaving a group only moves where it reads. One thread at a time uses it.

#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

namespace zel::operating_system {

class Registry {
public:
    virtual ~Registry() = default;

    // Enters a sub-key relative to the current one.
    virtual void beginGroup(const QString& group) const = 0;
    // Leaves the last entered sub-key.
    virtual void endGroup() const = 0;
    // The names of the sub-keys of the current key.
    [[nodiscard]] virtual QStringList childGroups() const = 0;
    // Whether the current key holds the value.
    [[nodiscard]] virtual bool contains(const QString& key) const = 0;
    // The value, or the default when the current key does not hold it.
    [[nodiscard]] virtual QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const = 0;
    // The state of the underlying store; access errors show here, never as exceptions.
    [[nodiscard]] virtual QSettings::Status status() const = 0;

protected:
    Registry() = default;
    Registry(const Registry&) = default;
    Registry& operator=(const Registry&) = default;
};

} // namespace zel::operating_system
