#include "zel/system_environment/GpuDriverVersions.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/logging/Logging.h"
#include "zel/operating_system/Registry.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/system_environment/FailedDriverVersionDetectionReport.h"

#include <QtCore/QVariant>

#include <fmt/format.h>

#include <array>
#include <exception>
#include <string_view>

namespace zel::system_environment {
namespace {

using fundamentals::Optional;
using fundamentals::Version;
using operating_system::Registry;

Optional<std::string> gpuModel(const Registry& registry)
{
    if (!registry.contains(driverDescriptionValue)) {
        logging::logWarning("Failed to get GPU model: '{}' doesn't exist.", driverDescriptionValue);
        return {};
    }
    const QVariant model = registry.value(driverDescriptionValue);
    if (model.isNull()) {
        logging::logDebug("Failed to read GPU model: {}", static_cast<int>(registry.status()));
        return {};
    }
    return model.toString().toStdString();
}

bool containsIgnoringCase(const std::string& text, std::string_view fragment)
{
    return QString::fromStdString(text).contains(
        QString::fromUtf8(fragment.data(), static_cast<int>(fragment.size())), Qt::CaseInsensitive);
}

template <std::size_t Count>
bool matchesAny(const std::string& model, const std::array<std::string_view, Count>& names)
{
    for (const std::string_view name : names) {
        if (containsIgnoringCase(model, name)) {
            return true;
        }
    }
    return false;
}

// The plain message of the program's own errors, the text of any other.
std::string plainMessage(const std::exception& exception)
{
    if (const auto* traced = dynamic_cast<const error_handling::TracedError*>(&exception)) {
        return traced->message();
    }
    return exception.what();
}

void reportDriverVersionFailure(const Registry& registry, GpuVendors vendor, const Optional<std::string>& detail)
{
    const Optional<std::string> found = gpuModel(registry);
    const std::string model = found.hasValue() ? found.value() : std::string();
    const std::string message = fmt::format("Failed to get driver version for '{}'{:`.`: {}}", model, detail);
    logging::logError("{}", message);
    sendDriverDetectionReport(vendor, message);
}

} // namespace

GpuDriverVersions gpuDriverVersions(const Registry& registry, const DriverVersionExtractors& extractors)
{
    GpuDriverVersions versions;
    for (const auto& [vendor, extractor] : extractors) {
        versions.emplace(vendor, Optional<Version>());
    }

    for (const QString& subKey : registry.childGroups()) {
        logging::logTrace("Checking subKey '{}'.", subKey);
        registry.beginGroup(subKey);
        const fundamentals::NamedDeferredAction leaveSubKey(
            fmt::format("Driver version subkey '{}' guard.", subKey), [&registry] { registry.endGroup(); });

        if (!registry.contains(driverVersionValue)) {
            logging::logDebug("SubKey '{}' doesn't contain valid GPU info.", subKey);
            continue;
        }
        logging::logDebug("Detected GPU '{}'.",
            registry.value(driverDescriptionValue, QStringLiteral("<failed to get GPU name>")).toString());

        for (const auto& [vendor, extractor] : extractors) {
            Optional<Version> version;
            try {
                version = extractor(registry);
            } catch (const std::exception& exception) {
                const std::string message
                    = fmt::format("Failed to retrieve '{}' driver version: {}", vendor, exception.what());
                logging::logError("{}", message);
                sendDriverDetectionReport(vendor, message);
                continue;
            }
            if (!version.hasValue()) {
                logging::logTrace("SubKey '{}' doesn't contain '{}' GPU info.", subKey, vendor);
                continue;
            }
            logging::logDebug("Detected '{}' driver version '{}'.", vendor, version.value());
            // An empty entry counts as 0.0.0.0, so that version itself is never recorded.
            Optional<Version>& entry = versions[vendor];
            if (version.value() > (entry.hasValue() ? entry.value() : Version{})) {
                entry = version;
            }
        }
    }
    return versions;
}

const DriverVersionExtractors& driverVersionExtractors()
{
    static const DriverVersionExtractors extractors{
        {GpuVendors::Nvidia, extractNvidiaDriverVersion},
        {GpuVendors::Amd, extractAmdDriverVersion},
        {GpuVendors::Intel, extractIntelDriverVersion},
    };
    return extractors;
}

Optional<Version> extractNvidiaDriverVersion(const Registry& registry)
{
    static constexpr std::array<std::string_view, 4> names{"NVIDIA", "GeForce", "Quadro", "Titan"};
    const Optional<std::string> model = gpuModel(registry);
    if (!model.hasValue()) {
        logging::logDebug("Failed to check if GPU is NVIDIA.");
        return {};
    }
    if (!matchesAny(model.value(), names)) {
        logging::logTrace("Not an NVIDIA GPU.");
        return {};
    }
    const QVariant version = registry.value(driverVersionValue);
    if (version.isNull()) {
        const std::string message = fmt::format("Failed to get driver version for '{}'.", model.value());
        logging::logError("{}", message);
        sendDriverDetectionReport(GpuVendors::Nvidia, message);
        return {};
    }
    return toNvidiaVersion(version.toString().toStdString());
}

Optional<Version> extractAmdDriverVersion(const Registry& registry)
{
    if (!registry.contains(radeonSoftwareVersionValue)) {
        logging::logTrace("Not an AMD GPU.");
        return {};
    }
    const QVariant version = registry.value(radeonSoftwareVersionValue);
    if (version.isNull()) {
        reportDriverVersionFailure(registry, GpuVendors::Amd, {});
        return {};
    }
    try {
        return Version::parse(version.toString().toStdString());
    } catch (const std::exception& exception) {
        reportDriverVersionFailure(registry, GpuVendors::Amd, plainMessage(exception));
        return {};
    }
}

Optional<Version> extractIntelDriverVersion(const Registry& registry)
{
    static constexpr std::array<std::string_view, 5> names{"Intel", "Intel(R)", "Iris(R)", "ARC", "Xe"};
    const Optional<std::string> model = gpuModel(registry);
    if (!model.hasValue()) {
        logging::logDebug("Failed to check if GPU is Intel.");
        return {};
    }
    if (!matchesAny(model.value(), names) || !registry.contains(driverVersionValue)) {
        logging::logTrace("Not an Intel GPU.");
        return {};
    }
    const QVariant version = registry.value(driverVersionValue);
    if (version.isNull()) {
        reportDriverVersionFailure(registry, GpuVendors::Intel, {});
        return {};
    }
    try {
        return Version::parse(version.toString().toStdString());
    } catch (const std::exception& exception) {
        // The full text, with the trace of the program's own errors.
        reportDriverVersionFailure(registry, GpuVendors::Intel, std::string(exception.what()));
        return {};
    }
}

Optional<Version> toNvidiaVersion(const std::string& windowsVersion)
{
    if (windowsVersion.size() < 6 || windowsVersion.find('.') == std::string::npos) {
        const std::string message = fmt::format("Unexpected NVIDIA driver version format: '{}'", windowsVersion);
        logging::logError("{}", message);
        sendDriverDetectionReport(GpuVendors::Nvidia, message);
        return {};
    }
    std::string digits = windowsVersion;
    digits.erase(digits.rfind('.'), 1);
    std::string nvidia = digits.substr(digits.size() - 5);
    nvidia.insert(3, ".");
    try {
        return Version::parse(nvidia);
    } catch (const std::exception& exception) {
        reportDriverDetectionError(plainMessage(exception));
        return {};
    }
}

bool sendDriverDetectionReport(GpuVendors vendor, const std::string& message) noexcept
{
    try {
        problem_reports::ProblemReportSender* sender = problem_reports::ProblemReportSender::instance();
        if (sender == nullptr) {
            logging::logWarning("No problem report sender to report the driver detection failure.");
            return false;
        }
        return sender->scheduleReport(FailedDriverVersionDetectionReport(vendor, message));
    } catch (const std::exception& exception) {
        logging::logError("Failed to create the driver detection report. {}", exception.what());
        return false;
    }
}

void reportDriverDetectionError(const std::string& message) noexcept
{
    logging::logError("{}", message);
    sendDriverDetectionReport(GpuVendors::Nvidia, message);
}

} // namespace zel::system_environment
