#pragma once

// One parser per revision of the game installation's configuration file. Each later revision
// derives from the one before and reuses its readers of the keys they share.

#include "zel/configuration/LauncherConfiguration.h"

#include <Poco/JSON/Object.h>

#include <string_view>

namespace zel::configuration::internals {

class ConfigurationParser {
public:
    virtual ~ConfigurationParser() = default;
    // Throws ConfigurationParsingError for everything the file gets wrong, PathError and TracedError
    // for folder and platform texts that their types refuse.
    [[nodiscard]] virtual LauncherConfiguration parse(const Poco::JSON::Object& object) const = 0;

protected:
    ConfigurationParser() = default;
    ConfigurationParser(const ConfigurationParser&) = default;
    ConfigurationParser& operator=(const ConfigurationParser&) = default;
};

// "executablePath", "gameId" and "platform"; one executable, "default".
class ConfigurationParserR001 : public ConfigurationParser {
public:
    [[nodiscard]] LauncherConfiguration parse(const Poco::JSON::Object& object) const override;

protected:
    static void readInitialGame(const Poco::JSON::Object& object, LauncherConfiguration& configuration);
};

// "revision", the executables as "editions", "gameId", "platform" and "fallback".
class ConfigurationParserR002 : public ConfigurationParserR001 {
public:
    [[nodiscard]] LauncherConfiguration parse(const Poco::JSON::Object& object) const override;

protected:
    // The labels under which the keys of one executable are named in error messages.
    struct LocationLabels {
        std::string_view executable;
        std::string_view directoryPath;
        std::string_view fileName;
    };

    static void readRevision(const Poco::JSON::Object& object, LauncherConfiguration& configuration);
    static void readFallback(const Poco::JSON::Object& object, LauncherConfiguration& configuration);
    [[nodiscard]] static ExecutableLocation readLocation(
        const Poco::JSON::Object& element, const ExecutableDescription& description, const LocationLabels& labels);
};

// "revision", "executables", "gameId", "platform", "fallback" and the optional "editions".
class ConfigurationParserR003 : public ConfigurationParserR002 {
public:
    [[nodiscard]] LauncherConfiguration parse(const Poco::JSON::Object& object) const override;

private:
    static void readExecutables(const Poco::JSON::Object& object, LauncherConfiguration& configuration);
    static void readEditions(const Poco::JSON::Object& object, LauncherConfiguration& configuration);
};

} // namespace zel::configuration::internals
