#pragma once

// The EA app's content ids of the maker's games, read from each game's installer manifest, and
// the ids under which each game was last detected in this process. Any thread.

#include "zel/environment/ZelIdentifiers.h"
#include "zel/file_system/Path.h"

#include <QtCore/QStringList>

namespace zel::ea_handling {

// Reads the content ids of the manifest, in document order with duplicates kept, and remembers
// them for the game in place of earlier ones. Throws TracedError for a file that cannot be
// opened, has no root element, names no content id or names one with a character other than
// letters, digits, ".", "_", ":" and "-"; nothing is remembered then.
void readContentIds(const environment::ZelGameId& gameId, const file_system::Path& manifestPath);

// The content ids last read for the game. Throws std::logic_error when none were read in this
// process.
[[nodiscard]] QStringList detectedContentIdsFor(const environment::ZelGameId& gameId);

} // namespace zel::ea_handling
