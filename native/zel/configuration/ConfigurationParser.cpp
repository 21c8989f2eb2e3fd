/*
 * Turns the JSON object of a launcher game configuration into a LauncherConfiguration, with a
 * parser for each of the revisions 1 to 3. A parse fills a local configuration and returns it at
 * the end, so an error on the way leaves the caller without a half-filled one. Later parsers reuse
 * readers of earlier ones: readInitialGame serves all three, while readRevision, readFallback and
 * readLocation serve revisions 2 and 3. Fields are read through helpers that turn a JsonError into
 * a ConfigurationParsingError, and the paths of executables and DLCs are checked before they are
 * stored.
 */
#include "zel/configuration/ConfigurationParser.h"

#include "zel/configuration/ConfigurationParsingError.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/json/FieldReaders.h"
#include "zel/json/JsonError.h"
#include "zel/logging/Logging.h"

#include <Poco/JSON/Array.h>

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace zel::configuration::internals {
namespace {

// The labels under which error messages name the keys.
constexpr std::string_view executablePathLabel = "Launcher Configuration Executable Path";
constexpr std::string_view revisionLabel = "Launcher game configuration revision";
constexpr std::string_view gameIdLabel = "Launcher game configuration initial game ID";
constexpr std::string_view platformLabel = "Launcher game configuration initial game platform";
constexpr std::string_view fallbackLabel = "Launcher game configuration fallback edition";
constexpr std::string_view editionsLabel = "Launcher game configuration editions";
constexpr std::string_view editionNameLabel = "Launcher game configuration edition name";
constexpr std::string_view executablesLabel = "Launcher game configuration executables";
constexpr std::string_view descriptionLabel = "Launcher game configuration executable description";
constexpr std::string_view dlcsLabel = "Launcher game configuration editions DLCs";
constexpr std::string_view dlcNameLabel = "Launcher game configuration DLC name";
constexpr std::string_view dlcPathLabel = "Launcher game configuration DLC path";

// The keys as they stand in the JSON. Changing one changes which files can be read, while changing
// a label above only changes messages.
constexpr std::string_view executablePathKey = "executablePath";
constexpr std::string_view revisionKey = "revision";
constexpr std::string_view gameIdKey = "gameId";
constexpr std::string_view platformKey = "platform";
constexpr std::string_view fallbackKey = "fallback";
constexpr std::string_view editionsKey = "editions";
// Revision 2 keeps the name of an edition under this key, revision 3 under "name".
constexpr std::string_view editionKey = "edition";
constexpr std::string_view executablesKey = "executables";
constexpr std::string_view descriptionKey = "description";
// Holds an object with the next two keys in revisions 2 and 3; revision 1 has the single text
// under "executablePath" instead.
constexpr std::string_view executableKey = "executable";
constexpr std::string_view directoryPathKey = "directoryPath";
constexpr std::string_view fileNameKey = "fileName";
constexpr std::string_view nameKey = "name";
constexpr std::string_view dlcsKey = "dlcs";
constexpr std::string_view dlcKey = "dlc";
constexpr std::string_view pathKey = "path";

constexpr std::string_view currentFolder = ".";
constexpr std::string_view parentFolder = "..";

// Revision 1 names its only executable, and its fallback, by this description.
const ExecutableDescription& defaultDescription()
{
    // Built once, at the first call; later calls return a reference to the same object.
    static const ExecutableDescription description{QStringLiteral("default")};
    return description;
}

// The JSON readers report through JsonError; here the same message and root exception become the
// configuration's own error.
template <typename Read>
auto reading(Read&& read) -> decltype(read())
{
    try {
        return read();
    } catch (const json::JsonError& error) {
        // Without a root text there is no cause to attach, so only the message is passed on.
        // Exceptions other than JsonError leave reading() unchanged.
        if (error.rootException().empty()) {
            throw ConfigurationParsingError(error.message());
        }
        throw ConfigurationParsingError(error.message(), std::runtime_error(error.rootException()));
    }
}

// Reads one value as T: the key finds it in the object, the label names it in an error message.
template <typename T>
T field(const Poco::JSON::Object& object, std::string_view key, std::string_view label)
{
    return reading([&] { return json::getField<T>(object, key, label); });
}

Poco::JSON::Object objectField(const Poco::JSON::Object& object, std::string_view key, std::string_view label)
{
    return reading([&] {
        // Checked first because Poco's get() returns an empty value for a missing key; that way a
        // missing field is told apart from one of the wrong type.
        json::requireField(object, key, label);
        return json::getObject(object.get(std::string(key)), key, label);
    });
}

Poco::JSON::Array arrayField(const Poco::JSON::Object& object, std::string_view key, std::string_view label)
{
    return reading([&] {
        json::requireField(object, key, label);
        return json::getArray(object.get(std::string(key)), key, label);
    });
}

// An element of an array of objects, named by its position in messages.
Poco::JSON::Object element(const Poco::JSON::Array& array, unsigned int index, std::string_view label)
{
    return reading([&] { return json::getObject(array.get(index), std::to_string(index), label); });
}

// Everything the file names is joined to the game folder, and anyone who can write the game
// folder can write the file: an absolute text or a ".." would reach beyond the game.
bool staysInGameFolder(const std::string& relative)
{
    if (relative.starts_with(file_system::Path::separator)) {
        return false;
    }
    std::size_t start = 0;
    // Looks at one segment per round. "<=" lets the empty segment after a trailing separator, or
    // of an empty text, pass through as well; substr accepts a start equal to the size.
    while (start <= relative.size()) {
        // The last segment has no separator behind it: find gives npos, which min turns into the
        // size. The next start is then size + 1 and ends the loop.
        const std::size_t end = std::min(relative.find(file_system::Path::separator, start), relative.size());
        // Compares whole segments: with "/" as the separator, "bin/../x" splits into "bin", ".."
        // and "x" and is refused, while "..data/x" is accepted.
        if (std::string_view(relative).substr(start, end - start) == parentFolder) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Tests the folder and the file name separately, since revisions 2 and 3 read them from two
// fields: a folder "bin" does not excuse a file name with a ".." segment. The description only
// serves the message.
void requireInsideGameFolder(const ExecutableDescription& description, const ExecutableLocation& location)
{
    if (!staysInGameFolder(location.directoryPath.text()) || !staysInGameFolder(location.fileName.toStdString())) {
        throw ConfigurationParsingError(
            fmt::format("The launcher game configuration executable '{}' lies outside the game folder: '{}'.",
                description, location));
    }
}

// The same test for a DLC, which has a folder but no file name. The two names only serve the
// message.
void requireInsideGameFolder(const QString& edition, const QString& dlc, const file_system::Path& folder)
{
    if (!staysInGameFolder(folder.text())) {
        throw ConfigurationParsingError(fmt::format(
            "The launcher game configuration DLC '{}' of the edition '{}' lies outside the game folder: '{}'.", dlc,
            edition, folder));
    }
}

} // namespace

// --- revision 1 --------------------------------------------------------------------------------

LauncherConfiguration ConfigurationParserR001::parse(const Poco::JSON::Object& object) const
{
    // Revision 1 knows a single executable, given as one path. The description, the fallback and
    // the revision number are filled in here, so the result has the same form as that of later
    // revisions; no editions are read.
    LauncherConfiguration configuration;
    const std::string executablePath = field<std::string>(object, executablePathKey, executablePathLabel);
    std::string folder = file_system::parentDirectory(executablePath);
    // A bare file name such as "game.exe" has no parent folder; it is stored as the folder "."
    // with the file name "game.exe".
    if (folder.empty()) {
        folder = currentFolder;
    }
    ExecutableLocation location{
        file_system::Path(std::move(folder)), QString::fromStdString(file_system::fileName(executablePath))};
    // Has to come before the emplace, which moves the location away.
    requireInsideGameFolder(defaultDescription(), location);
    configuration.executables.emplace(defaultDescription(), std::move(location));
    readInitialGame(object, configuration);
    // The same description as the key used above, so a lookup of the fallback finds the only
    // executable.
    configuration.fallback = defaultDescription();
    configuration.revision = 1;
    return configuration;
}

// Reads the game and platform to start with, from the same two keys in all revisions. Only the
// field reads run inside reading(): an exception from the constructor of ZelGameId or
// SupportedPlatform would leave here with its own type.
void ConfigurationParserR001::readInitialGame(const Poco::JSON::Object& object, LauncherConfiguration& configuration)
{
    configuration.initialGameId = environment::ZelGameId(field<QString>(object, gameIdKey, gameIdLabel));
    logging::logTrace("Read the initial game ID '{}' from the game configuration file.", configuration.initialGameId);
    configuration.platform = fundamentals::SupportedPlatform(field<std::string>(object, platformKey, platformLabel));
    logging::logTrace(
        "Read the initial game platform '{}' from the game configuration file.", configuration.platform.value());
}

// --- revision 2 --------------------------------------------------------------------------------

LauncherConfiguration ConfigurationParserR002::parse(const Poco::JSON::Object& object) const
{
    // In revision 2 an edition is just a named executable: its name becomes the description under
    // which the location goes into executables. The editions of the configuration are not filled
    // here.
    LauncherConfiguration configuration;
    readRevision(object, configuration);

    const Poco::JSON::Array editions = arrayField(object, editionsKey, editionsLabel);
    logging::logTrace("Read {} editions from the game configuration file.", editions.size());
    // Refused so that a configuration returned from here has at least one executable.
    if (editions.size() == 0) {
        throw ConfigurationParsingError("The launcher game configuration contains no editions.");
    }
    // Passed to the shared readLocation, so its messages speak of an edition here and of an
    // executable in revision 3.
    static constexpr LocationLabels labels{"Launcher game configuration edition executable",
        "Launcher game configuration edition executable directory path",
        "Launcher game configuration edition executable file-name"};
    for (unsigned int index = 0; index < editions.size(); ++index) {
        const Poco::JSON::Object edition = element(editions, index, editionsLabel);
        ExecutableDescription description(field<QString>(edition, editionKey, editionNameLabel));
        ExecutableLocation location = readLocation(edition, description, labels);
        logging::logTrace(
            "Read '{}' edition that executes '{}' from the game configuration file.", description, location);
        // Tested before the emplace, because a map would keep the first entry and drop the second
        // without an error, and because the message still needs the description that the emplace
        // moves away.
        if (configuration.executables.contains(description)) {
            throw ConfigurationParsingError(
                fmt::format("The Launcher game configuration contains a duplicate edition '{}'.", description));
        }
        configuration.executables.emplace(std::move(description), std::move(location));
    }

    readInitialGame(object, configuration);
    readFallback(object, configuration);
    return configuration;
}

// Stores the number as the file gives it and does not compare it with the revision this parser
// handles; the choice of parser has to be made before parse is called.
void ConfigurationParserR002::readRevision(const Poco::JSON::Object& object, LauncherConfiguration& configuration)
{
    configuration.revision = field<std::uint8_t>(object, revisionKey, revisionLabel);
    logging::logTrace("Read the revision '{}' from the game configuration file.", configuration.revision);
}

// The fallback has the type of the keys in executables: in revision 2 it is written as an edition
// name, in revision 3 as the description of an executable.
void ConfigurationParserR002::readFallback(const Poco::JSON::Object& object, LauncherConfiguration& configuration)
{
    configuration.fallback = ExecutableDescription(field<QString>(object, fallbackKey, fallbackLabel));
    logging::logTrace("Read the fallback edition '{}' from the game configuration file.", configuration.fallback);
}

// Reads the nested "executable" object of an edition (revision 2) or of an entry in "executables"
// (revision 3). The location is checked before it is returned, so the callers need no check of
// their own.
ExecutableLocation ConfigurationParserR002::readLocation(
    const Poco::JSON::Object& element, const ExecutableDescription& description, const LocationLabels& labels)
{
    const Poco::JSON::Object executable = objectField(element, executableKey, labels.executable);
    ExecutableLocation location{
        file_system::Path(field<std::string>(executable, directoryPathKey, labels.directoryPath)),
        field<QString>(executable, fileNameKey, labels.fileName)};
    requireInsideGameFolder(description, location);
    return location;
}

// --- revision 3 --------------------------------------------------------------------------------

LauncherConfiguration ConfigurationParserR003::parse(const Poco::JSON::Object& object) const
{
    // The readers fill separate parts of the configuration and none uses what another has written.
    // Their order therefore only decides which error is reported when a file has several.
    LauncherConfiguration configuration;
    readRevision(object, configuration);
    readExecutables(object, configuration);
    readInitialGame(object, configuration);
    readFallback(object, configuration);
    readEditions(object, configuration);
    return configuration;
}

void ConfigurationParserR003::readExecutables(const Poco::JSON::Object& object, LauncherConfiguration& configuration)
{
    const Poco::JSON::Array executables = arrayField(object, executablesKey, executablesLabel);
    logging::logTrace("Read {} executables from the game configuration file.", executables.size());
    // Unlike the editions further down, the executables must not be empty.
    if (executables.size() == 0) {
        throw ConfigurationParsingError("The launcher game configuration contains no executables.");
    }
    static constexpr LocationLabels labels{"Launcher game configuration executable",
        "Launcher game configuration executable directory path", "Launcher game configuration executable file-name"};
    for (unsigned int index = 0; index < executables.size(); ++index) {
        const Poco::JSON::Object executable = element(executables, index, executablesLabel);
        // Kept as written: blanks around a description are part of it.
        ExecutableDescription description(field<QString>(executable, descriptionKey, descriptionLabel));
        // The trimmed copy is only used for this test: a description of nothing but blanks is
        // refused, while " game " passes and keeps its blanks.
        if (description.text().trimmed().isEmpty()) {
            throw ConfigurationParsingError(fmt::format(
                "The Launcher game configuration contains an empty executable description, '{}'.", description));
        }
        ExecutableLocation location = readLocation(executable, description, labels);
        logging::logTrace("Read '{}' that executes '{}' from the game configuration file.", description, location);
        // As in revision 2, a repeated description is an error rather than a silently dropped
        // entry; the moves below must stay behind this test and the trace.
        if (configuration.executables.contains(description)) {
            throw ConfigurationParsingError(
                fmt::format("The Launcher game configuration contains a duplicate executable, '{}'.", description));
        }
        configuration.executables.emplace(std::move(description), std::move(location));
    }
}

// Editions group DLCs in revision 3 and are optional: a missing key and an empty array both leave
// the set empty without an error.
void ConfigurationParserR003::readEditions(const Poco::JSON::Object& object, LauncherConfiguration& configuration)
{
    if (!json::hasField(object, editionsKey)) {
        logging::logTrace("The game configuration file does not define any editions.");
        return;
    }
    const Poco::JSON::Array editions = arrayField(object, editionsKey, editionsLabel);
    if (editions.size() == 0) {
        logging::logTrace("The game configuration file does not contain any editions.");
        return;
    }
    for (unsigned int index = 0; index < editions.size(); ++index) {
        const Poco::JSON::Object edition = element(editions, index, editionsLabel);
        QString name = field<QString>(edition, nameKey, editionNameLabel);
        // Blanks alone count as empty, but a name that passes is stored untrimmed.
        if (name.trimmed().isEmpty()) {
            throw ConfigurationParsingError("The name of a game edition cannot be empty.");
        }
        logging::logTrace("Read the edition '{}' from the game configuration file.", name);

        // The key is required in each edition, so one without DLCs has to carry an empty array;
        // the loop then does nothing and the edition is still added.
        const Poco::JSON::Array dlcElements = arrayField(edition, dlcsKey, dlcsLabel);
        logging::logTrace("Read {} DLCs from the game configuration file.", dlcElements.size());
        // Maps DLC names to folders and starts empty for each edition. Two editions may therefore
        // list the same DLC, but one edition may not list it twice.
        GameEdition::Dlcs dlcs;
        for (unsigned int dlcIndex = 0; dlcIndex < dlcElements.size(); ++dlcIndex) {
            const Poco::JSON::Object dlc = element(dlcElements, dlcIndex, dlcsLabel);
            QString dlcName = field<QString>(dlc, dlcKey, dlcNameLabel);
            file_system::Path folder(field<std::string>(dlc, pathKey, dlcPathLabel));
            // An edition with one DLC outside the game folder fails the whole parse; the DLC is
            // not merely skipped.
            requireInsideGameFolder(name, dlcName, folder);
            logging::logTrace(
                "Read '{}' DLC that is located in '{}' from the game configuration file.", dlcName, folder);
            if (dlcs.contains(dlcName)) {
                throw ConfigurationParsingError(
                    fmt::format("The Launcher game configuration contains a duplicate DLC '{}' in the edition '{}'.",
                        dlcName, name));
            }
            // Comes last because the checks, the trace and the messages above still read both
            // values that are moved here.
            dlcs.emplace(std::move(dlcName), std::move(folder));
        }
        // An equivalent edition already in the set stays; this one is dropped.
        configuration.editions.insert(GameEdition(std::move(name), std::move(dlcs)));
    }
}

} // namespace zel::configuration::internals
