/*
 * Locates the content folder, lists the manifests of one folder and decides from a manifest's text
 * whether its game is installed. A manifest is read as pieces separated by "&", of which only the
 * first one starting with the state key matters. A missing state means not installed, while an
 * unreadable or unknown one throws.
 */
#include "zel/origin_handling/OriginFolders.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/fundamentals/text/StringUtilities.h"

#include "platform/known_folders/KnownFolders.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace zel::origin_handling {

namespace {

namespace folders = ::platform::known_folders;

constexpr std::string_view currentStateKey = "currentstate";
// Two of these states come before a game is ready, so a game still being installed or initialized
// counts as installed.
constexpr std::array<std::string_view, 3> installedStates{"kReadyToStart", "kInstalling", "kInitializing"};

} // namespace

file_system::Path localContentPath()
{
    const folders::FolderAnswer programData = folders::knownFolders().legacyFolder(folders::CSIDL_COMMON_APPDATA);
    if (programData.status != folders::statusOk) {
        throw error_handling::TracedError("Failed to locate program data in the Windows list.");
    }
    return file_system::Path(programData.path) / "Origin" / "LocalContent";
}

std::vector<file_system::Path> findManifestFiles(const file_system::Path& folder)
{
    return file_system::findFiles(folder.text(), {"*.mfst"}, file_system::SearchMode::CurrentFolder, 0);
}

bool isGameInstalled(const file_system::Path& manifestPath)
{
    const fundamentals::Optional<std::string> text = file_system::readFile(manifestPath.text());
    if (!text.hasValue()) {
        throw error_handling::TracedError(
            fmt::format("Failed to read the Origin game manifest at '{}'.", manifestPath));
    }
    const std::vector<std::string> pieces = fundamentals::split(text.value(), "&");
    // The match is by prefix because a piece still carries its value: in
    // "id=7&currentState=kReadyToStart" the second piece is chosen, whatever the case of its key.
    const auto statePiece = std::find_if(pieces.begin(), pieces.end(),
        [](const std::string& piece) { return fundamentals::startsWithIgnoreCase(piece, currentStateKey); });
    if (statePiece == pieces.end()) {
        return false;
    }
    const std::vector<std::string> keyAndValue = fundamentals::split(*statePiece, "=");
    // "currentstate=kInstalling" splits into two parts and passes; "currentstate=a=b" gives three
    // and throws.
    if (keyAndValue.size() != 2) {
        throw error_handling::TracedError(
            fmt::format("Failed to process the Origin game's current state in '{}'.", manifestPath));
    }
    const std::string& state = keyAndValue[1];
    // Unlike the key, the value must match in exact case. A state outside the list is reported as
    // an error, so it is not mistaken for a game that is absent.
    if (std::find(installedStates.begin(), installedStates.end(), state) == installedStates.end()) {
        throw error_handling::TracedError(fmt::format(
            "Unexpected current state value, {}, in the Origin game manifest in'{}'.", state, manifestPath));
    }
    return true;
}

} // namespace zel::origin_handling
