#include "platform/known_folders/KnownFolders.h"

#include <cstdlib>
#include <optional>

namespace platform::known_folders {
namespace {

const KnownFolders* replacement = nullptr;

std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

// Repeated separators collapse and a trailing one goes (the root keeps its own). Done on the
// bytes, so that a value that is not UTF-8 reaches the caller as the environment has it.
std::string cleaned(const std::string& path)
{
    std::string result;
    result.reserve(path.size());
    for (const char character : path) {
        if (character == '/' && !result.empty() && result.back() == '/') {
            continue;
        }
        result.push_back(character);
    }
    if (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

FolderAnswer found(const std::string& path)
{
    return FolderAnswer{statusOk, cleaned(path)};
}

FolderAnswer fromVariable(const char* name, const char* fallback)
{
    if (const auto value = variable(name)) {
        return found(*value);
    }
    return found(fallback);
}

// Below $HOME; not found without it.
FolderAnswer belowHome(const char* relative)
{
    const auto home = variable("HOME");
    if (!home) {
        return FolderAnswer{statusFolderNotFound, {}};
    }
    return found(*home + relative);
}

// The XDG variables count only when absolute; a relative value is ignored like an unset one, so a
// folder never ends up below whatever the current folder happens to be.
FolderAnswer fromVariableOrHome(const char* name, const char* belowHomeFallback)
{
    if (const auto value = variable(name); value && value->front() == '/') {
        return found(*value);
    }
    return belowHome(belowHomeFallback);
}

} // namespace

FolderAnswer SystemKnownFolders::legacyFolder(int folder) const
{
    if (folder == CSIDL_COMMON_APPDATA) {
        return fromVariable("ALLUSERSPROFILE", "/var/lib");
    }
    return {};
}

FolderAnswer SystemKnownFolders::knownFolder(const Guid& id) const
{
    if (id == FOLDERID_LocalAppData) {
        return fromVariableOrHome("XDG_DATA_HOME", "/.local/share");
    }
    if (id == FOLDERID_Profile) {
        return belowHome("");
    }
    if (id == FOLDERID_Downloads) {
        return fromVariableOrHome("XDG_DOWNLOAD_DIR", "/Downloads");
    }
    if (id == FOLDERID_SavedGames) {
        return belowHome("/Saved Games");
    }
    return {};
}

const KnownFolders& knownFolders()
{
    static const SystemKnownFolders system;
    return replacement != nullptr ? *replacement : system;
}

ReplacedKnownFolders::ReplacedKnownFolders(const KnownFolders& replacementFolders)
    : m_previous(replacement)
{
    replacement = &replacementFolders;
}

ReplacedKnownFolders::~ReplacedKnownFolders()
{
    replacement = m_previous;
}

} // namespace platform::known_folders
