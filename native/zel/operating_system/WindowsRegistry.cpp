/*
 * Forwards every read to one key object that is created with the wrapper and destroyed with it.
 * That object holds the current position, so each beginGroup changes what later reads see until
 * its endGroup.
 */
#include "zel/operating_system/WindowsRegistry.h"

#include "platform/registry/RegistryKey.h"

namespace zel::operating_system {

WindowsRegistry::WindowsRegistry(const QString& registryPath)
    : m_key(std::make_unique<platform::registry::RegistryKey>(registryPath))
{
}

// Defaulted here because the header only declares RegistryKey, and unique_ptr needs the complete
// type to delete it.
WindowsRegistry::~WindowsRegistry() = default;

void WindowsRegistry::beginGroup(const QString& group) const
{
    m_key->beginGroup(group);
}

void WindowsRegistry::endGroup() const
{
    m_key->endGroup();
}

QStringList WindowsRegistry::childGroups() const
{
    return m_key->childGroups();
}

bool WindowsRegistry::contains(const QString& key) const
{
    return m_key->contains(key);
}

QVariant WindowsRegistry::value(const QString& key, const QVariant& defaultValue) const
{
    return m_key->value(key, defaultValue);
}

QSettings::Status WindowsRegistry::status() const
{
    return m_key->status();
}

} // namespace zel::operating_system
