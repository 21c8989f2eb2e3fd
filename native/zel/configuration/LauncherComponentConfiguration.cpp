/*
 * Keeps the version and the smart-login thresholds of the latest document behind one mutex. An
 * update empties both, then refills them independently: the version from the top level, the
 * thresholds from an object nested inside the content object. Readers take the same mutex and
 * receive copies, so what they hold does not change with the next update.
 */
#include "zel/configuration/LauncherComponentConfiguration.h"

#include "zel/json/FieldReaders.h"
#include "zel/logging/Logging.h"

namespace zel::configuration {

namespace {

constexpr std::string_view versionKey = "version";
constexpr std::string_view contentKey = "content";
constexpr std::string_view smartLoginPlatformsKey = "smartLoginPlatforms";
constexpr std::string_view versionContext = "remote-config zel_launcher (version)";
constexpr std::string_view contentContext = "remote-config zel_launcher (content)";
constexpr std::string_view smartLoginContext = "Remote config.json (smart login platforms)";

void logExtractionFailure(std::string_view key, const char* reason) noexcept
{
    logging::logError("Failed to extract '{}': {}", key, reason);
}

} // namespace

void LauncherComponentConfiguration::update(const Poco::JSON::Object& document) noexcept
{
    // Held for the whole update, so no reader sees the new version beside the old thresholds or
    // the emptied fields in between.
    const std::lock_guard lock(m_mutex);
    // Emptied before anything is read: each early return below then leaves an absent value instead
    // of one from the previous document.
    m_version.reset();
    m_smartLoginThresholds.reset();
    try {
        if (json::hasField(document, versionKey)) {
            try {
                m_version = json::getField<std::string>(document, versionKey, versionContext);
            } catch (const std::exception& exception) {
                // A bad version is only logged, and the content is still read.
                logExtractionFailure(versionKey, exception.what());
            }
        } else {
            logging::logDebug("The remote configuration does not have 'version' key.");
        }
        if (!json::hasField(document, contentKey)) {
            return;
        }
        Poco::JSON::Object content;
        try {
            content = json::getObject(document.get(std::string(contentKey)), contentKey, contentContext);
        } catch (const std::exception& exception) {
            logExtractionFailure(contentKey, exception.what());
            return;
        }
        if (!json::hasField(content, smartLoginPlatformsKey)) {
            logging::logDebug("The remote configuration does not have 'smartLoginPlatforms' key.");
            return;
        }
        try {
            const Poco::JSON::Object platforms = json::getObject(
                content.get(std::string(smartLoginPlatformsKey)), smartLoginPlatformsKey, smartLoginContext);
            // Filled locally and stored only when complete. If the second of three values is not a
            // 32-bit integer, the conversion throws and no threshold is kept, not even the first.
            SmartLoginThresholds thresholds;
            for (const auto& [name, value] : platforms) {
                thresholds[fundamentals::SupportedPlatform(name)]
                    = json::convertField<std::int32_t>(value, name, smartLoginContext);
            }
            m_smartLoginThresholds = std::move(thresholds);
        } catch (const std::exception& exception) {
            logExtractionFailure(smartLoginPlatformsKey, exception.what());
        }
    } catch (...) {
        // Only allocation can fail here; the holder stays as far as it was filled.
    }
}

fundamentals::Optional<std::string> LauncherComponentConfiguration::version() const
{
    const std::lock_guard lock(m_mutex);
    return m_version;
}

fundamentals::Optional<SmartLoginThresholds> LauncherComponentConfiguration::smartLoginThresholds() const
{
    const std::lock_guard lock(m_mutex);
    return m_smartLoginThresholds;
}

LauncherComponentConfiguration& launcherComponentConfiguration()
{
    static LauncherComponentConfiguration instance;
    return instance;
}

} // namespace zel::configuration
