#pragma once

#include "zel/file_system/Path.h"
#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/Version.h"

#include <cstdint>
#include <string>

namespace zel::updater_shared {

// How far a staged update has come.
enum class UpdateState : std::int32_t {
    Downloaded = 0,
    InProgress = 1,
};

// The recorded version of a staged update and the generation of the record.
struct VersionInfo {
    fundamentals::Version version;
    int generation = 0;
};

// The update state files of one download folder: the JSON state file, the legacy one-line version
// file and the marker of a move that has begun. Every write goes to a new file that then replaces
// the old one, so a reader sees the old or the new content. Runs on the caller's thread.
class StateFiles {
public:
    explicit StateFiles(const std::string& folder);

    [[nodiscard]] const file_system::Path& directory() const noexcept { return m_directory; }
    [[nodiscard]] const file_system::Path& stateFile() const noexcept { return m_stateFile; }
    [[nodiscard]] const file_system::Path& legacyStateFile() const noexcept { return m_legacyStateFile; }
    [[nodiscard]] const file_system::Path& inProgressFile() const noexcept { return m_inProgressFile; }

    // InProgress whenever the in-progress file is there and the JSON state file cannot say
    // otherwise, damaged or not. Throws TracedError when no record says, std::logic_error for a
    // state text that is none.
    [[nodiscard]] UpdateState readState() const;
    // From the JSON state file, else from the legacy file as generation 6. Throws TracedError.
    [[nodiscard]] VersionInfo readVersionInfo() const;
    // A new JSON state file at the path: the version, generation 7, Downloaded. Throws TracedError.
    void write(const file_system::Path& path, const fundamentals::Version& version) const;
    // The version and a line feed. Throws TracedError.
    void writeLegacy(const file_system::Path& path, const fundamentals::Version& version) const;
    // Marks the move as begun: the in-progress file, then InProgress in the JSON state file. Throws
    // TracedError; the in-progress file stays then.
    void createInProgress() const;
    // Removes the legacy and the JSON state file; a missing file counts as removed. Throws
    // file_system::FileError.
    void deleteStateFiles() const;

private:
    file_system::Path m_directory;
    file_system::Path m_stateFile;
    file_system::Path m_legacyStateFile;
    file_system::Path m_inProgressFile;
};

} // namespace zel::updater_shared

template <>
inline constexpr bool zel::fundamentals::hasValueNames<zel::updater_shared::UpdateState> = true;
// Written only as its name.
template <>
inline constexpr bool zel::fundamentals::acceptsFormatLetters<zel::updater_shared::UpdateState> = false;

// Throws std::logic_error for a number that is no state.
template <>
[[nodiscard]] std::string zel::fundamentals::toValueName<zel::updater_shared::UpdateState>(
    zel::updater_shared::UpdateState state);
