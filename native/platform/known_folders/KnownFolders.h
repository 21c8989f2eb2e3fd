#pragma once

// The system's standard folders, asked by their legacy folder number or by their known-folder
// identifier. Here they come from the XDG and home variables:
//   common application data  $ALLUSERSPROFILE, else /var/lib
//   local application data   $XDG_DATA_HOME, else $HOME/.local/share
//   user profile             $HOME
//   downloads                $XDG_DOWNLOAD_DIR, else $HOME/Downloads
//   saved games              $HOME/Saved Games
// An empty variable counts as unset, and so does a relative XDG one. A folder that needs $HOME
// fails when $HOME is unset or empty; it never falls back to the file-system root.

#include <array>
#include <cstdint>
#include <string>

namespace platform::known_folders {

// A 128-bit folder identifier in the usual four fields.
struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend bool operator==(const Guid&, const Guid&) = default;
};

inline constexpr int CSIDL_COMMON_APPDATA = 0x23;

inline constexpr Guid FOLDERID_LocalAppData{
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
inline constexpr Guid FOLDERID_Profile{0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};
inline constexpr Guid FOLDERID_Downloads{0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};
inline constexpr Guid FOLDERID_SavedGames{0x4C5C32FF, 0xBB9D, 0x43B0, {0xB5, 0xB4, 0x2D, 0x72, 0xE5, 0x4E, 0xAA, 0xA4}};

// Status codes of a lookup, signed like the system's result codes.
inline constexpr std::int32_t statusOk = 0;
// The folder number or identifier is not one this system has.
inline constexpr std::int32_t statusUnknownFolder = static_cast<std::int32_t>(0x80070057);
// The folder is known but cannot be found: the variables it comes from are unset.
inline constexpr std::int32_t statusFolderNotFound = static_cast<std::int32_t>(0x80070002);

// A lookup's answer: the folder's path bytes (cleaned, no trailing separator) when the status is
// statusOk, empty otherwise. The bytes are the environment's, not checked to be UTF-8.
struct FolderAnswer {
    std::int32_t status = statusUnknownFolder;
    std::string path;
};

class KnownFolders {
public:
    virtual ~KnownFolders() = default;
    [[nodiscard]] virtual FolderAnswer legacyFolder(int folder) const = 0;
    [[nodiscard]] virtual FolderAnswer knownFolder(const Guid& id) const = 0;
};

// Reads the environment on every call.
class SystemKnownFolders : public KnownFolders {
public:
    [[nodiscard]] FolderAnswer legacyFolder(int folder) const override;
    [[nodiscard]] FolderAnswer knownFolder(const Guid& id) const override;
};

// The process's folders: the system's unless a replacement is in force. Not guarded: a
// replacement is put in place by a test before it starts any thread.
[[nodiscard]] const KnownFolders& knownFolders();

// Puts other folders in place for its life and restores the previous ones afterwards.
class ReplacedKnownFolders {
public:
    explicit ReplacedKnownFolders(const KnownFolders& replacement);
    ~ReplacedKnownFolders();
    ReplacedKnownFolders(const ReplacedKnownFolders&) = delete;
    ReplacedKnownFolders& operator=(const ReplacedKnownFolders&) = delete;

private:
    const KnownFolders* m_previous;
};

} // namespace platform::known_folders
