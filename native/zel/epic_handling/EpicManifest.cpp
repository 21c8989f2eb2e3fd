/*
 * Locates and parses the Epic launcher's list of installed applications. defaultManifestPath
 * chains programDataPath and manifestPath, so a missing program data folder comes out as an empty
 * path, whereas readManifest throws when the file as a whole is unusable. Within the list, a wrong
 * structure ends the read, but a bad field costs only its own entry.
 */
#include "zel/epic_handling/EpicManifest.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/json/FieldReaders.h"
#include "zel/json/Parsing.h"
#include "zel/logging/Logging.h"

#include "platform/known_folders/KnownFolders.h"

#include <fmt/format.h>

namespace zel::epic_handling {

namespace {

constexpr const char* installationListField = "InstallationList";
constexpr const char* appNameField = "AppName";
constexpr const char* installLocationField = "InstallLocation";
constexpr const char* entryContext = "Epic manifest";

} // namespace

fundamentals::Optional<file_system::Path> programDataPath()
{
    const platform::known_folders::FolderAnswer answer
        = platform::known_folders::knownFolders().legacyFolder(platform::known_folders::CSIDL_COMMON_APPDATA);
    // Both checks are needed: an ok status with an empty path would otherwise be passed on as a
    // folder.
    if (answer.status != platform::known_folders::statusOk || answer.path.empty()) {
        logging::logError("Failed to locate program data in the Windows list.");
        return {};
    }
    return file_system::Path(answer.path);
}

fundamentals::Optional<file_system::Path> manifestPath(const file_system::Path& programData)
{
    return programData / "Epic" / "UnrealEngineLauncher" / "LauncherInstalled.dat";
}

fundamentals::Optional<file_system::Path> defaultManifestPath()
{
    const fundamentals::Optional<file_system::Path> programData = programDataPath();
    if (!programData.hasValue()) {
        return {};
    }
    return manifestPath(programData.value());
}

std::vector<ManifestEntry> readManifest(const file_system::Path& manifest)
{
    // A file that cannot be read and a text that is not a JSON object both leave object empty, so
    // they share the one error below.
    const fundamentals::Optional<std::string> text = file_system::readFile(manifest.text());
    fundamentals::Optional<Poco::JSON::Object> object;
    if (text.hasValue()) {
        object = json::parseObject(text.value());
    }
    if (!object.hasValue()) {
        throw error_handling::TracedError(
            fmt::format("Failed to deserialize the Epic manifest file '{}'.", manifest.text()));
    }
    json::requireField(object.value(), installationListField, json::objectContext);
    const Poco::JSON::Array list
        = json::getArray(object.value().get(installationListField), installationListField, json::objectContext);

    std::vector<ManifestEntry> entries;
    for (const Poco::Dynamic::Var& element : list) {
        // An element that is not an object ends the whole read.
        const Poco::JSON::Object entry = json::getObject(element, installationListField, json::arrayContext);
        // Only the field reads are covered, not the getObject above. With entries A, B without an
        // AppName, and C, the result is A and C.
        try {
            std::string appName = json::getStringField(entry, appNameField, entryContext);
            // Both fields are read before the push, so an entry is added whole or not at all.
            file_system::Path location(json::getStringField(entry, installLocationField, entryContext));
            entries.push_back({std::move(appName), std::move(location)});
        } catch (const error_handling::TracedError& error) {
            logging::logDebug("Failed parsing installation list entry: {}.", error.message());
        }
    }
    return entries;
}

} // namespace zel::epic_handling
