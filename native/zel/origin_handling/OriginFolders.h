#pragma once

// Origin's local-content folder and the manifest files it keeps there, one per installed offer.

#include "zel/file_system/Path.h"

#include <vector>

namespace zel::origin_handling {

// "Origin/LocalContent" in the common application data folder. Throws TracedError when the system
// does not give that folder, PathError when its text is no path.
[[nodiscard]] file_system::Path localContentPath();

// The "*.mfst" files directly in the folder, in directory order; none when it is absent.
[[nodiscard]] std::vector<file_system::Path> findManifestFiles(const file_system::Path& folder);

// Whether the manifest's "currentstate" piece (its key matched without regard to case) names an
// installed state; false when it has no such piece. Throws TracedError for a file that cannot be
// read, a piece that is not one key and one value, and a state that is not known.
[[nodiscard]] bool isGameInstalled(const file_system::Path& manifestPath);

} // namespace zel::origin_handling
