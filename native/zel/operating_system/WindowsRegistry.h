#pragma once

#include "zel/operating_system/Registry.h"

#include <memory>

namespace platform::registry {
class RegistryKey;
}

namespace zel::operating_system {

// The registry of the system, opened on a full key path such as
// "HKEY_LOCAL_MACHINE\SOFTWARE\Maker\Program". A missing key or value reads as the default.
class WindowsRegistry : public Registry {
public:
    explicit WindowsRegistry(const QString& registryPath);
    ~WindowsRegistry() override;
    WindowsRegistry(const WindowsRegistry&) = delete;
    WindowsRegistry& operator=(const WindowsRegistry&) = delete;

    void beginGroup(const QString& group) const override;
    void endGroup() const override;
    [[nodiscard]] QStringList childGroups() const override;
    [[nodiscard]] bool contains(const QString& key) const override;
    [[nodiscard]] QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const override;
    [[nodiscard]] QSettings::Status status() const override;

private:
    // Entering and leaving groups from the const operations moves the key object only; the
    // registry itself is never changed.
    std::unique_ptr<platform::registry::RegistryKey> m_key;
};

} // namespace zel::operating_system
