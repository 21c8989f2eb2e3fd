/*
 * Finds Steam's installation folder through the registry and reads the list of its game libraries
 * from there. readLibraryFolders takes the path that steamInstallPath returned, loads the
 * libraries file within a size bound, parses it with parseKeyValues and turns each library entry
 * into its "steamapps" folder.
 */
#include "zel/steam_handling/SteamFolders.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"
#include "zel/operating_system/WindowsRegistry.h"
#include "zel/steam_handling/KeyValues.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace zel::steam_handling {

namespace {

constexpr const char* steamRegistryKey = "HKEY_CURRENT_USER\\SOFTWARE\\Valve\\Steam";
constexpr const char* steamPathValue = "SteamPath";
constexpr const char* steamAppsFolder = "steamapps";
constexpr const char* libraryFoldersFile = "libraryfolders.vdf";
// Compared without regard to case, so "libraryfolders" is accepted as well.
constexpr const char* libraryFoldersRootName = "LibraryFolders";
constexpr const char* libraryPathKey = "path";

// The whole file; empty when it cannot be opened. Throws TracedError when it is larger than the
// limit, before reading it.
std::string readBounded(const file_system::Path& file)
{
    std::ifstream stream(file.text(), std::ios::binary);
    if (!stream) {
        return {};
    }
    std::string text;
    // Asks for one byte more than the limit: a file of 4194304 bytes is accepted, while a longer
    // one fills all 4194305 and is recognised by that without reading the rest.
    text.resize(maximumLibraryFoldersFileSize + 1);
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A shorter file ends the read early, so the text is cut to the bytes that arrived; otherwise
    // zero bytes would follow the content and the parser would reject them.
    text.resize(static_cast<std::size_t>(stream.gcount()));
    if (text.size() > maximumLibraryFoldersFileSize) {
        throw error_handling::TracedError(
            fmt::format("The '{}' is larger than {} bytes.", file.text(), maximumLibraryFoldersFileSize));
    }
    return text;
}

// The cast to unsigned char is needed because isdigit is undefined for negative values, which
// bytes outside ASCII can have.
bool containsDigit(const std::string& text)
{
    return std::any_of(text.begin(), text.end(),
        [](char character) { return std::isdigit(static_cast<unsigned char>(character)) != 0; });
}

} // namespace

fundamentals::Optional<file_system::Path> steamInstallPath()
{
    const operating_system::WindowsRegistry registry(QString::fromLatin1(steamRegistryKey));
    const QVariant value = registry.value(QString::fromLatin1(steamPathValue));
    // A missing value is the normal case of a machine without Steam, so it is logged and not
    // thrown.
    if (!value.isValid() || value.isNull()) {
        logging::logDebug("Failed to detect Steam, assuming that it's not installed.");
        return {};
    }
    return file_system::Path(value.toString().toStdString());
}

std::vector<file_system::Path> readLibraryFolders(const file_system::Path& steamPath)
{
    const file_system::Path steamApps = steamPath / steamAppsFolder;
    const KeyValuesObject root = parseKeyValues(readBounded(steamApps / libraryFoldersFile));
    // A file that could not be opened also ends here: its empty text parses to a root with an
    // empty name, which does not match.
    if (!fundamentals::equalsIgnoreCase(root.name, std::string(libraryFoldersRootName))) {
        throw error_handling::TracedError(
            fmt::format("The 'libraryfolders.vdf' is not valid as it has an incorrect name '{}'.", root.name));
    }

    std::vector<file_system::Path> folders;
    for (const KeyValuesObject& library : root.children) {
        // Library entries are named by number, such as "0" or "1"; child objects without a digit
        // in their name are something else and are skipped.
        if (!containsDigit(library.name)) {
            continue;
        }
        const std::string* path = library.attribute(libraryPathKey);
        if (path == nullptr) {
            throw error_handling::TracedError(
                fmt::format("The Steam library '{}' has no '{}'.", library.name, libraryPathKey),
                std::out_of_range("invalid unordered_map<K, T> key"));
        }
        // The entry names the library's root: D:\Games becomes the steamapps folder inside
        // D:\Games.
        folders.push_back(file_system::Path(*path) / steamAppsFolder);
    }
    // Used only when no library was listed. Otherwise the list stands as read and the
    // installation's own folder is not added.
    if (folders.empty()) {
        folders.push_back(steamApps);
    }
    return folders;
}

} // namespace zel::steam_handling
