/*
 * Parses the remote configuration document, holds the process-wide result and resolves service
 * host names from it. Parsing fills a separate object that setRemoteConfiguration then moves into
 * the shared slot under an exclusive lock, while the copying and lookup functions take the lock
 * shared. A host is looked up by its service key: an endpoint from the document wins over the
 * built-in host of the current environment, except in preproduction. The lock is not recursive, so
 * no function here may call a locking one while it holds the lock itself.
 */
#include "zel/configuration/RemoteConfiguration.h"

#include "zel/configuration/ServiceHostSettings.h"
#include "zel/json/FieldReaders.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"
#include "zel/problem_reports/ReportUtilities.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>

#include <charconv>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

namespace zel::configuration {

namespace {

constexpr std::string_view endpointsKey = "end_points";
constexpr std::string_view intervalsKey = "intervals";
constexpr std::string_view presenceKey = "presence";
constexpr std::string_view presenceIntervalsKey = "intervals";
constexpr std::string_view syncIntervalKey = "remoteConfigSyncInterval";
constexpr std::string_view smartLoginPlatformsKey = "smartLoginPlatforms";
constexpr std::string_view documentContext = "Remote config.json";
constexpr std::string_view presenceContext = "Remote config.json (presence)";
constexpr std::string_view smartLoginContext = "Remote config.json (smart login platforms)";
constexpr const char* httpsPrefix = "https://";

// Guards the process-wide instance: shared for reading its members, exclusive for replacing it.
std::shared_mutex& configurationLock()
{
    // Made on the first call, so it exists whenever another function here needs it, even during
    // static initialisation.
    static std::shared_mutex lock;
    return lock;
}

RemoteConfiguration& instanceSlot()
{
    // Until the first setRemoteConfiguration call, readers see a default-constructed
    // configuration.
    static RemoteConfiguration instance;
    return instance;
}

const std::array<internals::ServiceHosts, 10>& allServiceHosts()
{
    // Each key is used twice: serviceHosts finds the row by it, and resolveHost looks for the same
    // text among the document's endpoints. Renaming one therefore also changes which override
    // applies. The array size is part of the return type, so a further service means raising it in
    // both places.
    static const std::array<internals::ServiceHosts, 10> hosts{{
        {"files", settings::filesHosts},
        {"auth", settings::authHosts},
        {"users", settings::usersHosts},
        {"embed", settings::embedHosts},
        {"api-status", settings::apiStatusHosts},
        {"changelog", settings::changelogHosts},
        {"remote-config", settings::remoteConfigHosts},
        {"login", settings::loginHosts},
        {"zelsights", settings::zelsightsHosts},
        {"insights-collector", settings::insightsCollectorHosts},
    }};
    return hosts;
}

bool isHostLabel(std::string_view label)
{
    // DNS allows a label at most 63 characters. The empty test comes first because front() and
    // back() need at least one character; it also refuses the empty label between two adjacent
    // dots.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
        return false;
    }
    for (const char character : label) {
        // Compared by explicit ranges, so the result depends neither on the locale nor on the sign
        // of char.
        const bool letterOrDigit = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
            || (character >= '0' && character <= '9');
        if (!letterOrDigit && character != '-') {
            return false;
        }
    }
    return true;
}

bool isPort(std::string_view text)
{
    // from_chars stops at the first character that is no digit, so the end must be checked too:
    // "443x" parses as 443 but leaves the "x" over. "70000" is out of range, "080" has a leading
    // zero, and an empty text gives an error code. A sign is refused as well, since from_chars
    // accepts no plus and no minus for an unsigned value.
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.starts_with('0') && value >= 1
        && value <= 65535;
}

// A host name (labels of letters, digits and inner hyphens) with an optional ":port", and
// nothing else: an override becomes part of every address that carries tokens, so a scheme,
// a path, user information or a second host must never slip in with it.
bool isHostWithOptionalPort(std::string_view text)
{
    std::string_view host = text;
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        if (!isPort(text.substr(colon + 1))) {
            return false;
        }
        host = text.substr(0, colon);
    }
    // 253 characters is the longest host name that DNS can carry in text form; the port is already
    // cut off here.
    if (host.empty() || host.size() > 253) {
        return false;
    }
    // Walks the labels from dot to dot. For "ab.cd" the first dot is at 2, so "ab" is checked and
    // start becomes 3; no further dot is found, "cd" is checked as the rest, and the name is
    // accepted. With a trailing dot, as in "ab.", the last label is empty and the name is refused.
    std::size_t start = 0;
    while (true) {
        const auto dot = host.find('.', start);
        if (!isHostLabel(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start))) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        start = dot + 1;
    }
}

void readEndpoints(const Poco::JSON::Object& document, RemoteConfiguration& result)
{
    if (!json::hasField(document, endpointsKey)) {
        logging::configurationFileLogger.information("The remote configuration does not have end-point values.");
        return;
    }
    const Poco::JSON::Object section
        = json::getObject(document.get(std::string(endpointsKey)), endpointsKey, documentContext);
    // All values are converted before the first is judged, so a value that cannot become text
    // throws before any endpoint is logged or stored.
    std::map<std::string, std::string> values;
    for (const auto& [key, value] : section) {
        values.emplace(key, json::convertField<std::string>(value, key, documentContext));
    }
    for (const auto& [key, value] : values) {
        if (key.empty() || value.empty()) {
            logging::logWarning("Endpoints: Empty key [{}] or value [{}] found in the configuration file.", key, value);
            continue;
        }
        // A refused value costs only its own entry: the key stays out of the endpoints, so
        // resolveHost falls through to the built-in host for it.
        if (!isHostWithOptionalPort(value)) {
            logging::logWarning(
                "Endpoints: Ignoring [{}] for [{}]: not a host name with an optional port; the built-in host stays.",
                value, key);
            continue;
        }
        logging::endpointsLogger.information("Setting endpoint {}: {}", key, value);
        result.endpoints[key] = value;
    }
}

void readIntervals(const Poco::JSON::Object& document, RemoteConfiguration& result)
{
    if (!json::hasField(document, intervalsKey)) {
        logging::configurationFileLogger.information("The remote configuration does not have interval values.");
        return;
    }
    const Poco::JSON::Object section
        = json::getObject(document.get(std::string(intervalsKey)), intervalsKey, documentContext);
    // Same two passes as for the endpoints: one value that is no 32-bit integer throws before any
    // interval is stored.
    std::map<std::string, std::int32_t> values;
    for (const auto& [key, value] : section) {
        values.emplace(key, json::convertField<std::int32_t>(value, key, documentContext));
    }
    for (const auto& [key, value] : values) {
        // With {"a": 30, "b": 0} only "a" is stored, and intervalOverride then finds nothing for
        // "b".
        if (key.empty() || value == 0) {
            logging::logWarning(
                "Intervals: Empty key [{}] or invalid value [{}] found in the configuration file.", key, value);
            continue;
        }
        logging::intervalsLogger.information("Setting interval '{}': {}.", key, value);
        result.intervals[key] = value;
    }
}

void readPresence(const Poco::JSON::Object& document, RemoteConfiguration& result)
{
    if (!json::hasField(document, presenceKey)) {
        logging::configurationFileLogger.information(
            "The remote configuration does not have presence configuration section.");
        return;
    }
    const Poco::JSON::Object section
        = json::getObject(document.get(std::string(presenceKey)), presenceKey, documentContext);
    if (!json::hasField(section, presenceIntervalsKey)) {
        logging::configurationFileLogger.information(
            "The remote presence configuration does not have intervals values.");
        return;
    }
    for (const auto& [name, member] : section) {
        // The handler sits inside the loop, so a member that cannot be read is logged and the next
        // one is still tried. In the other sections such a failure leaves the reader.
        try {
            const Poco::JSON::Array array = json::getArray(member, name, presenceContext);
            std::vector<std::int32_t> values;
            for (std::size_t index = 0; index < array.size(); ++index) {
                values.push_back(
                    json::convertField<std::int32_t>(array.get(static_cast<unsigned>(index)), name, presenceContext));
            }
            // The pair is stored by position, so the order in the array counts: [30, 60] becomes
            // {30, 60}. An array of one or three numbers is dropped whole.
            if (values.size() != 2) {
                logging::intervalsLogger.error(
                    "Number of presence interval values for platform {} are not equal to 2. Value list invalid.", name);
                continue;
            }
            result.presenceIntervals[fundamentals::SupportedPlatform(name)] = {values[0], values[1]};
        } catch (const std::exception& exception) {
            logging::intervalsLogger.error(
                "Failed to extract presence interval values for platform '{}': {}", name, exception.what());
        }
    }
}

void readSyncInterval(const Poco::JSON::Object& document, RemoteConfiguration& result)
{
    if (!json::hasField(document, syncIntervalKey)) {
        logging::configurationFileLogger.information(
            "The configuration file does not have {}, using default instead.", syncIntervalKey);
        return;
    }
    const std::int32_t seconds = json::convertField<std::int32_t>(
        document.get(std::string(syncIntervalKey)), syncIntervalKey, documentContext);
    result.remoteConfigSyncInterval = static_cast<std::uint64_t>(seconds);
    logging::configurationFileLogger.information("Changing remote {} to {}s.", syncIntervalKey, seconds);
}

void readSmartLoginPlatforms(const Poco::JSON::Object& document, RemoteConfiguration& result)
{
    if (!json::hasField(document, smartLoginPlatformsKey)) {
        logging::configurationFileLogger.information("The remote configuration does not have smart login platforms.");
        return;
    }
    const Poco::JSON::Array array
        = json::getArray(document.get(std::string(smartLoginPlatformsKey)), smartLoginPlatformsKey, smartLoginContext);
    // Collected apart and moved into the result after the loop, so the result's set is replaced as
    // a whole. A platform listed twice is kept once. The element's index serves as its field name
    // when a conversion fails.
    std::unordered_set<fundamentals::SupportedPlatform, SupportedPlatformHash> platforms;
    for (std::size_t index = 0; index < array.size(); ++index) {
        platforms.emplace(json::convertField<std::string>(
            array.get(static_cast<unsigned>(index)), std::to_string(index), smartLoginContext));
    }
    result.smartLoginPlatforms = std::move(platforms);
}

} // namespace

std::string RemoteConfiguration::filesHost() const
{
    return resolveHost(internals::serviceHosts("files"), false);
}

std::string RemoteConfiguration::authHost(bool withHttpsPrefix) const
{
    return resolveHost(internals::serviceHosts("auth"), withHttpsPrefix);
}

std::string RemoteConfiguration::usersHost(bool withHttpsPrefix) const
{
    return resolveHost(internals::serviceHosts("users"), withHttpsPrefix);
}

std::string RemoteConfiguration::embedHost(bool withHttpsPrefix) const
{
    return resolveHost(internals::serviceHosts("embed"), withHttpsPrefix);
}

std::string RemoteConfiguration::apiStatusHost() const
{
    return resolveHost(internals::serviceHosts("api-status"), false);
}

std::string RemoteConfiguration::changelogHost() const
{
    return resolveHost(internals::serviceHosts("changelog"), false);
}

std::string RemoteConfiguration::remoteConfigHost(bool withHttpsPrefix) const
{
    return resolveHost(internals::serviceHosts("remote-config"), withHttpsPrefix);
}

std::string RemoteConfiguration::loginHost(bool withHttpsPrefix) const
{
    return resolveHost(internals::serviceHosts("login"), withHttpsPrefix);
}

std::string RemoteConfiguration::telemetryHost(bool withHttpsPrefix) const
{
    // The backend is copied out in a scope of its own, so that the shared lock is released before
    // resolveHost takes it again. Locking a std::shared_mutex twice on one thread is undefined
    // behaviour, even when both locks are shared.
    TelemetryBackend backend = TelemetryBackend::InsightsCollector;
    {
        const std::shared_lock lock(configurationLock());
        backend = telemetryBackend;
    }
    const std::string_view key = backend == TelemetryBackend::Zelsights ? "zelsights" : "insights-collector";
    return resolveHost(internals::serviceHosts(key), withHttpsPrefix);
}

std::string RemoteConfiguration::resolveHost(const internals::ServiceHosts& hosts, bool withHttpsPrefix) const
{
    // Supplies the environment of the running process; the internal function takes it as a
    // parameter, so it can resolve for any environment.
    return internals::resolveHost(*this, hosts, withHttpsPrefix, service_library::environmentType());
}

RemoteConfiguration parseRemoteConfiguration(
    const fundamentals::Optional<Poco::JSON::Object>& document, const TelemetryBackend& backend)
{
    RemoteConfiguration result;
    // The backend comes from the caller and not from the document, so it must be set on every
    // returned object, including the defaults made after a failure.
    result.telemetryBackend = backend;
    if (!document.hasValue()) {
        return result;
    }
    try {
        readEndpoints(document.value(), result);
        readIntervals(document.value(), result);
        readPresence(document.value(), result);
        readSyncInterval(document.value(), result);
        readSmartLoginPlatforms(document.value(), result);
    } catch (const Poco::Exception& exception) {
        problem_reports::warnPocoException(exception, "Failed parsing remote configuration file.");
        // The partly filled result is given up. If the endpoints were read and the sync interval
        // then throws a Poco exception, those endpoints are lost too, so the caller never gets a
        // mix of new values and defaults from a failed parse.
        RemoteConfiguration defaults;
        defaults.telemetryBackend = backend;
        return defaults;
    }
    return result;
}

void setRemoteConfiguration(RemoteConfiguration&& configuration)
{
    const std::unique_lock lock(configurationLock());
    // Assigned in place, so a reference from remoteConfiguration() goes on naming the current
    // configuration after the replacement.
    instanceSlot() = std::move(configuration);
}

const RemoteConfiguration& remoteConfiguration()
{
    return instanceSlot();
}

RemoteConfiguration remoteConfigurationCopy()
{
    // The return value is copied before the lock is destroyed, so all members of the copy come
    // from the same configuration.
    const std::shared_lock lock(configurationLock());
    return instanceSlot();
}

TelemetryBackend currentTelemetryBackend()
{
    const std::shared_lock lock(configurationLock());
    return instanceSlot().telemetryBackend;
}

fundamentals::Optional<std::int32_t> intervalOverride(const std::string& key)
{
    const std::shared_lock lock(configurationLock());
    const auto& intervals = instanceSlot().intervals;
    if (const auto found = intervals.find(key); found != intervals.end()) {
        // Handed out by value, since the map entry may be replaced once the lock is gone.
        return found->second;
    }
    return {};
}

namespace internals {

std::string resolveHost(const RemoteConfiguration& configuration, const ServiceHosts& hosts, bool withHttpsPrefix,
    service_library::EnvironmentType environmentType)
{
    // Taken for any configuration passed in, a caller's own copy included. Callers must therefore
    // not hold configurationLock() themselves.
    const std::shared_lock lock(configurationLock());
    const std::string prefix = withHttpsPrefix ? httpsPrefix : "";
    const std::string key(hosts.key);
    if (environmentType != service_library::EnvironmentType::Preproduction && !configuration.endpoints.empty()
        && !key.empty()) {
        if (const auto found = configuration.endpoints.find(key); found != configuration.endpoints.end()) {
            return prefix + found->second;
        }
    }
    // The environment's number is the position in the service's host list, so the order of the
    // enumeration and of every list must agree.
    const auto index = fundamentals::toUnderlying(environmentType);
    if (index < 0 || index >= static_cast<std::int32_t>(hosts.hosts.size())) {
        logging::logWarning("Unknown environment type, {}, returning empty host.", index);
        return {};
    }
    return prefix + std::string(hosts.hosts.at(static_cast<std::size_t>(index)));
}

const ServiceHosts& serviceHosts(std::string_view key)
{
    // The returned reference points into the static table and stays valid until the process ends.
    for (const ServiceHosts& hosts : allServiceHosts()) {
        if (hosts.key == key) {
            return hosts;
        }
    }
    // Keys come from the code and not from the document, so an unknown one is a programming error
    // and no warning would be enough.
    throw std::logic_error("No built-in hosts for the service key " + std::string(key) + ".");
}

} // namespace internals

} // namespace zel::configuration

namespace zel::fundamentals {

template <>
std::string toValueName<configuration::TelemetryBackend>(configuration::TelemetryBackend value)
{
    switch (value) {
    case configuration::TelemetryBackend::InsightsCollector:
        return "InsightsCollector";
    case configuration::TelemetryBackend::Zelsights:
        return "Zelsights";
    }
    // Reached by a number cast to the type that matches no enumerator. A new enumerator needs its
    // own case above, or its conversion ends here with an exception.
    throwUnrecognisedConversion("zel::configuration::TelemetryBackend", toUnderlying(value));
}

} // namespace zel::fundamentals
