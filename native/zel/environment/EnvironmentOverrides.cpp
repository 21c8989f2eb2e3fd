/*
 * Reads logging, endpoint and update channel values from a JSON file and lays them over built-in
 * defaults. Parsing is forgiving: a bad number falls back to a default, a bad list keeps the
 * entries read before the fault, and other Poco errors are logged, so the caller gets a usable
 * record either way. The record is read once per process, and the check for HTTP traffic logging
 * builds its own table of levels from it.
 */
#include "zel/environment/EnvironmentOverrides.h"

#include "zel/json/JsonFiles.h"
#include "zel/logging/Logging.h"
#include "zel/service_library/EnvironmentSettings.h"
#include "zel/service_library/SharedConstants.h"

#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <limits>
#include <optional>
#include <typeinfo>

namespace zel::environment {
namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Array;
using Poco::JSON::Object;

constexpr std::int32_t defaultLoggingLevel = 6;
constexpr std::int32_t defaultLogFileCount = 5;
constexpr std::int32_t defaultLogFileSize = 5;
constexpr const char* endpointsKey = "endpoints";
constexpr const char* loggingChannelsKey = "loggingChannels";
constexpr const char* channelNameKey = "name";
constexpr const char* channelLevelKey = "level";
constexpr const char* splitClientLogsKey = "splitClientLogs";
constexpr const char* updateChannelKey = "updateChannel";
constexpr const char* httpTrafficChannel = "HttpTraffic";
constexpr const char* unreadableFile = "Could not read from '{}'.";
constexpr const char* unparsableFile = "Failed to deserialize '{}'.";

// A key set to null counts as absent, so the default applies.
bool isPresent(const Object& root, const std::string& key)
{
    return root.has(key) && !root.isNull(key);
}

bool isObject(const Var& value)
{
    return value.type() == typeid(Object::Ptr);
}

// A number that fits the record's 32-bit field. Throws Poco's conversion errors for a value that
// is not a number, is negative or is too large.
std::int32_t toCount(const Var& value)
{
    const auto number = value.convert<Poco::UInt32>();
    // 3000000000 still fits the unsigned type but not the signed one, whose limit is 2147483647;
    // without this test the cast would turn it negative.
    if (number > static_cast<Poco::UInt32>(std::numeric_limits<std::int32_t>::max())) {
        throw Poco::RangeException("The value does not fit a 32-bit signed number.");
    }
    return static_cast<std::int32_t>(number);
}

// Absent, null and unconvertible values all give the fallback, without a log line.
std::int32_t countOrDefault(const Object& root, const std::string& key, std::int32_t fallback)
{
    if (!isPresent(root, key)) {
        return fallback;
    }
    try {
        return toCount(root.get(key));
    } catch (const Poco::Exception&) {
        return fallback;
    }
}

std::int32_t positiveCount(
    const Object& root, const std::string& key, fmt::format_string<std::int32_t, std::int32_t> warning)
{
    const std::int32_t value = countOrDefault(root, key, defaultLogFileCount);
    // A negative number has already become the default by way of the conversion error, so zero is
    // the one value left to replace: 0 gives 5 with a warning, -3 gives 5 without one.
    if (value == 0) {
        logging::logWarning(warning, value, defaultLogFileCount);
        return defaultLogFileCount;
    }
    return value;
}

// Ends at the first element that cannot be read, keeping those read before it.
void readEndpoints(const Object& root, std::unordered_map<std::string, std::string>& endpoints)
{
    if (!isPresent(root, endpointsKey)) {
        return;
    }
    try {
        const Var value = root.get(endpointsKey);
        if (!isObject(value)) {
            // Thrown only to reach the handler below, which logs the Poco errors of this function
            // in one place.
            throw Poco::BadCastException("\"endpoints\" is not an object.");
        }
        const Object::Ptr members = value.extract<Object::Ptr>();
        // Ascending by key, as the parsed object keeps its members.
        for (const auto& [key, member] : *members) {
            // With members "a", "b" and "c" where "b" is null, only "a" is kept, because the throw
            // ends the loop before "c".
            if (member.isEmpty()) {
                throw Poco::InvalidAccessException(fmt::format("The endpoint \"{}\" is null.", key));
            }
            endpoints.emplace(key, member.convert<std::string>());
        }
    } catch (const Poco::Exception& exception) {
        logging::logWarningWithPocoException(exception, "Could not read endpoint override information.");
    }
}

// Ends at the first object that cannot be read, keeping the channels read before it.
void readLoggingChannels(const Object& root, std::int32_t loggingLevel, std::vector<LogChannelLevel>& channels)
{
    try {
        // Unlike the other keys, a missing list is logged; a null one passes this test and fails
        // the type test below.
        if (!root.has(loggingChannelsKey)) {
            throw Poco::NotFoundException("\"loggingChannels\" is missing.");
        }
        const Var value = root.get(loggingChannelsKey);
        if (value.type() != typeid(Array::Ptr)) {
            throw Poco::BadCastException("\"loggingChannels\" is not an array.");
        }
        const Array::Ptr elements = value.extract<Array::Ptr>();
        for (const Var& element : *elements) {
            if (element.isString()) {
                // A bare name takes the general logging level, so that level has to be read before
                // the channels.
                channels.push_back({loggingLevel, element.convert<std::string>()});
            } else if (isObject(element)) {
                const Object::Ptr channel = element.extract<Object::Ptr>();
                if (!channel->has(channelNameKey) || !channel->has(channelLevelKey)) {
                    throw Poco::NotFoundException("A channel object lacks \"name\" or \"level\".");
                }
                // Name and level are both converted before the entry is added, so a bad level
                // leaves no half-filled channel.
                std::string name = channel->get(channelNameKey).convert<std::string>();
                const std::int32_t level = toCount(channel->get(channelLevelKey));
                channels.push_back({level, std::move(name)});
            } else {
                // This case goes on with the next element, whereas a faulty object throws and ends
                // the list.
                logging::logWarning("Log channel element is neither a string nor an object. Skipping.");
            }
        }
    } catch (const Poco::Exception& exception) {
        logging::logWarningWithPocoException(exception, "Could not read logging channel information.");
    }
}

// The file's root object; empty after logging why when there is none to read.
std::optional<Object::Ptr> readRootObject(const std::string& path)
{
    Object::Ptr root;
    if (!json::readObjectFromFile(root, path)) {
        logging::logError(unparsableFile, path);
        return std::nullopt;
    }
    // The caller dereferences the pointer, so a null root must not get through.
    if (root.isNull()) {
        logging::logError("Deserializing '{}' succeeded but root object is null.", path);
        return std::nullopt;
    }
    return root;
}

} // namespace

namespace internals {

EnvironmentOverrides readEnvironmentOverrides(const std::string& path)
{
    EnvironmentOverrides overrides;
    std::optional<Object::Ptr> root;
    try {
        if (!QFileInfo(QString::fromStdString(path)).isFile()) {
            return overrides;
        }
        root = readRootObject(path);
    } catch (const Poco::Exception& exception) {
        logging::logWarningWithPocoException(exception, unreadableFile, path);
        return overrides;
    }
    if (!root) {
        return overrides;
    }
    // The first star opens the optional, the second the shared pointer; root lives to the end of
    // the function, so the reference holds.
    const Object& object = **root;
    try {
        overrides.loggingLevel = countOrDefault(object, "loggingLevel", defaultLoggingLevel);
        readEndpoints(object, overrides.endpoints);
        if (isPresent(object, splitClientLogsKey)) {
            // Has its own handler so that a bad flag does not keep the values after it from being
            // read.
            try {
                overrides.splitClientLogs = object.get(splitClientLogsKey).convert<bool>();
            } catch (const Poco::Exception&) {
                overrides.splitClientLogs = false;
            }
        }
        overrides.maxLogFileSize = positiveCount(object, "maxLogFileSize",
            "maxLogFileSize read from environment.json ({}) is non-positive, defaulting to {}.");
        overrides.maxLogFiles = positiveCount(
            object, "maxLogFiles", "maxLogFiles read from environment.json ({}) is non-positive, defaulting to {}.");
        readLoggingChannels(object, overrides.loggingLevel, overrides.loggingChannels);
        if (isPresent(object, updateChannelKey)) {
            // Read last, so a value that cannot be converted costs only the channel, which then
            // stays unset.
            overrides.updateChannel = object.get(updateChannelKey).convert<std::string>();
        }
    } catch (const Poco::Exception& exception) {
        logging::logWarningWithPocoException(exception, unreadableFile, path);
    }
    return overrides;
}

} // namespace internals

const EnvironmentOverrides& environmentOverrides()
{
    static const EnvironmentOverrides overrides
        = internals::readEnvironmentOverrides(service_library::vessaEnvironmentFilePath());
    return overrides;
}

bool isChannelLoggingEnabled(int level)
{
    static const std::unordered_map<std::string, int> channelLevels = [] {
        std::unordered_map<std::string, int> levels;
        for (const LogChannelLevel& channel : environmentOverrides().loggingChannels) {
            // emplace does not overwrite, so the first entry of a repeated name decides.
            levels.emplace(channel.name, channel.level);
        }
        return levels;
    }();
    const auto found = channelLevels.find(httpTrafficChannel);
    // Listed at level 6, the channel is on for 4 and 6 and off for 7; without an entry it is off
    // whatever the level.
    return found != channelLevels.end() && found->second >= level;
}

} // namespace zel::environment
