/*
 * Turns the installation's JSON file into a configuration in two stages. The file is first read
 * into a JSON object, with a separate error text for each way that can fail. The object's revision
 * number then selects a parser, which interprets the remaining keys. Nothing is kept between
 * calls, so the parser and the JSON object live only as long as one read.
 */
#include "zel/configuration/LauncherConfiguration.h"

#include "zel/configuration/ConfigurationParser.h"
#include "zel/configuration/ConfigurationParsingError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/json/FieldReaders.h"
#include "zel/json/Parsing.h"
#include "zel/logging/Logging.h"

#include <fmt/format.h>

#include <memory>
#include <utility>

namespace zel::configuration {
namespace {

constexpr std::string_view configurationFileName = "launcher-configuration.json";
constexpr std::string_view revisionKey = "revision";
constexpr std::string_view currentFolder = ".";

// A new revision needs a case here as well as its own parser class; a number without a case ends
// in the exception.
std::unique_ptr<internals::ConfigurationParser> parserFor(std::uint8_t revision)
{
    switch (revision) {
    case 1:
        return std::make_unique<internals::ConfigurationParserR001>();
    case 2:
        return std::make_unique<internals::ConfigurationParserR002>();
    case 3:
        return std::make_unique<internals::ConfigurationParserR003>();
    default:
        throw ConfigurationParsingError(
            fmt::format("Failed to determine the launcher configuration parser for the revision {}.",
                static_cast<unsigned>(revision)));
    }
}

} // namespace

namespace internals {

Poco::JSON::Object readConfigurationFile(const file_system::Path& gameFolder)
{
    const file_system::Path path = gameFolder / std::string(configurationFileName);
    logging::logInformation("Reading the launcher game configuration file '{}'.", path);
    // Tested before reading, so that a missing file is reported as missing and not as a failed
    // read.
    if (!file_system::exists(path.text())) {
        throw ConfigurationParsingError(
            fmt::format("The launcher game configuration file '{}' doesn't exist.", path.text()));
    }
    fundamentals::Optional<std::string> bytes = file_system::readFile(path.text());
    if (!bytes.hasValue()) {
        throw ConfigurationParsingError(
            fmt::format("Failed to read the launcher game configuration file '{}'.", path.text()));
    }
    fundamentals::Optional<Poco::JSON::Object> object = json::parseObject(bytes.value());
    if (!object.hasValue()) {
        throw ConfigurationParsingError(
            fmt::format("Failed to parse the launcher game configuration file '{}'.", path.text()));
    }
    return std::move(object).value();
}

} // namespace internals

LauncherConfiguration readLauncherConfiguration(const file_system::Path& gameFolder)
{
    const Poco::JSON::Object object = internals::readConfigurationFile(gameFolder);
    // Files written before revisions existed have no "revision", or a null one. A value that is no
    // revision at all is a JSON error, not a configuration one.
    const std::string key(revisionKey);
    // With 3 the third parser is chosen. 0 and 4 fit into eight bits and are refused by parserFor,
    // while 256 already fails in the conversion, before a parser is looked for.
    const std::uint8_t revision
        = object.isNull(key) ? 1 : json::convertField<std::uint8_t>(object.get(key), revisionKey, json::objectContext);
    const std::unique_ptr<internals::ConfigurationParser> parser = parserFor(revision);
    return parser->parse(object);
}

file_system::Path gameFolder(const fundamentals::Optional<std::string>& launcherGameDirectory)
{
    // The order matters: value() is reached only once the option is known to be present.
    if (!launcherGameDirectory.hasValue() || launcherGameDirectory.value().empty()) {
        return file_system::Path(std::string(currentFolder));
    }
    return file_system::Path(launcherGameDirectory.value());
}

} // namespace zel::configuration
