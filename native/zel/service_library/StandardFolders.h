#pragma once

// The standard folders that both programs need, and the group store client's shared folder built
// on them. Texts are UTF-8. No state: any thread may call these.

#include "platform/known_folders/KnownFolders.h"

#include <string>

namespace zel::service_library {

using platform::known_folders::Guid;

// The folder of a legacy folder number, or the value of the environment variable when the system
// cannot give it. Throws Poco::NotFoundException when the variable is not set either, and
// StringError when the system's answer is not UTF-8.
[[nodiscard]] std::string shellFolderPath(int folder, const char* fallbackVariable);

// The braced registry form, "{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}".
[[nodiscard]] std::string knownFolderIdText(const Guid& id);

// The folder of a known-folder identifier; empty, with an error line, when the system cannot
// give it. Never throws.
[[nodiscard]] std::string knownFolderPath(const Guid& id);

// "NIV.com" below the common application data folder, environment references expanded. Throws
// as shellFolderPath does, and StringError when the expanded folder is not UTF-8.
[[nodiscard]] std::string commonNivDirectory();

// "Vessa" below commonNivDirectory().
[[nodiscard]] std::string commonVessaDirectory();

} // namespace zel::service_library
