#pragma once

// The fixed places and identities of both programs: the launcher's data and configuration
// folders, the CA bundle, the web page's address, the User-Agent and the games' network
// identifiers. Each value that takes no argument is computed on its first call and kept;
// concurrent first callers wait for the one computation.

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <string>
#include <string_view>

namespace zel::environment {

// The local application data folder, then "Programs", "Varnholt Zel" and "ZELlauncher", cleaned.
// Not created here. Throws TracedError when the system gives no local application data folder;
// the next call then asks again.
[[nodiscard]] const QString& launcherDataDirectory();

// The data folder's "config" folder. Throws as launcherDataDirectory does.
[[nodiscard]] const QString& launcherConfigDirectory();

// "resources/certificates.pem" in the running executable's folder. Throws ProcessError when the
// executable's path cannot be found, PathError when it has no folder; the next call tries again.
[[nodiscard]] const std::string& certificatesPath();

// The local-file address of "gui/index.html" in the application's folder. Needs the Qt
// application object.
[[nodiscard]] QUrl guiUrl();

// "ZELlauncher/<version> (<application>) (<operating system> <bitness>-bit)".
[[nodiscard]] std::string userAgent(std::string_view application);

// The game's identifier at the maker's online services. Throws std::logic_error, naming the game
// id, for a game without one.
[[nodiscard]] QString defaultNetworkId(const QString& gameId);

} // namespace zel::environment
