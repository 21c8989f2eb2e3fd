#pragma once

// The driver versions of the machine's graphics adapters, one per vendor, read from the display
// adapters' class key of the registry. Main thread only; none of these throws for an adapter or a
// value it cannot read: such a value is logged and, when it exists but makes no version, reported
// to the telemetry service.

#include "zel/fundamentals/Version.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/system_environment/GpuVendors.h"

#include <QtCore/QString>

#include <functional>
#include <map>
#include <string>

namespace zel::operating_system {
class Registry;
}

namespace zel::system_environment {

// The key to open the registry on: the fixed control set 001, not the current one.
inline const QString displayAdapterClassKey = QStringLiteral(
    "HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}");
// The adapter's model name.
inline const QString driverDescriptionValue = QStringLiteral("DriverDesc");
// The Windows driver version.
inline const QString driverVersionValue = QStringLiteral("DriverVersion");
// The AMD software version.
inline const QString radeonSoftwareVersionValue = QStringLiteral("RadeonSoftwareVersion");

// Reads the version of one vendor's driver from the registry positioned on one adapter's subkey;
// empty when the adapter is not that vendor's or its version cannot be made.
using DriverVersionExtractor
    = std::function<fundamentals::Optional<fundamentals::Version>(const operating_system::Registry&)>;
using DriverVersionExtractors = std::map<GpuVendors, DriverVersionExtractor>;
using GpuDriverVersions = std::map<GpuVendors, fundamentals::Optional<fundamentals::Version>>;

// Every vendor of the extractors, each with the highest version among the adapters under the key,
// or empty.
[[nodiscard]] GpuDriverVersions gpuDriverVersions(
    const operating_system::Registry& registry, const DriverVersionExtractors& extractors);

// The extractor of each vendor; built once per process.
[[nodiscard]] const DriverVersionExtractors& driverVersionExtractors();

[[nodiscard]] fundamentals::Optional<fundamentals::Version> extractNvidiaDriverVersion(
    const operating_system::Registry& registry);
[[nodiscard]] fundamentals::Optional<fundamentals::Version> extractAmdDriverVersion(
    const operating_system::Registry& registry);
[[nodiscard]] fundamentals::Optional<fundamentals::Version> extractIntelDriverVersion(
    const operating_system::Registry& registry);

// The NVIDIA driver version inside a Windows driver version: 31.0.15.3623 is 536.23.
[[nodiscard]] fundamentals::Optional<fundamentals::Version> toNvidiaVersion(const std::string& windowsVersion);

// Hands a report of the failure to the process-wide report sender; whether it was queued. False
// also when no sender is installed. Never throws.
bool sendDriverDetectionReport(GpuVendors vendor, const std::string& message) noexcept;

// Logs the message as an error and reports it for Nvidia.
void reportDriverDetectionError(const std::string& message) noexcept;

} // namespace zel::system_environment
