#pragma once

#include "zel/file_system/Path.h"

#include <string>

namespace zel::updater_shared {

// The update state files of one download folder: the JSON state file, the legacy one-line version
// file and the marker of a move that has begun.
class StateFiles {
public:
    explicit StateFiles(const std::string& folder);

    [[nodiscard]] const file_system::Path& directory() const noexcept { return m_directory; }
    [[nodiscard]] const file_system::Path& stateFile() const noexcept { return m_stateFile; }
    [[nodiscard]] const file_system::Path& legacyStateFile() const noexcept { return m_legacyStateFile; }
    [[nodiscard]] const file_system::Path& inProgressFile() const noexcept { return m_inProgressFile; }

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
