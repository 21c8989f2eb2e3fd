#include "zel/operating_system/Shell.h"

#include "zel/file_system/Path.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"

#include "platform/shell/ShellOpener.h"

#include <QtCore/QFileInfo>

#include <array>

namespace zel::operating_system {
namespace {

constexpr int maxAttempts = 5;

// Suffixes of files that the desktop would run rather than show, compared without regard to
// case: programs, installers, scripts and shortcuts.
constexpr std::array executableSuffixes
    = {"exe", "com", "bat", "cmd", "msi", "scr", "lnk", "ps1", "vbs", "jar", "sh", "desktop", "appimage"};

bool isExecutableFile(const std::string& path)
{
    const QFileInfo info(fundamentals::toQString(path));
    if (!info.isFile()) {
        return false;
    }
    if (info.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther)) {
        return true;
    }
    const QString suffix = info.suffix();
    for (const char* executableSuffix : executableSuffixes) {
        if (suffix.compare(QLatin1String(executableSuffix), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Throws PathError when the folder's text is no valid path.
std::string parentFolder(const std::string& path)
{
    return file_system::Path(QFileInfo(fundamentals::toQString(path)).absolutePath().toStdString()).text();
}

} // namespace

void openInShell(const std::string& path)
{
    openInShell(path, [](const std::string& current) { return platform::shell::openWithDefaultHandler(current); });
}

void openInShell(const std::string& path, const ShellOpener& opener)
{
    std::string current = path;
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        // Refuse any UTF-8 text that could not be handed to the system intact.
        (void)fundamentals::toWideString(current);
        // A file that would run a program is not opened, neither the caller's path nor a
        // parent that turns out to be a file.
        if (isExecutableFile(current)) {
            logging::logWarning("Refusing to open the executable file '{}'.", current);
            return;
        }
        const bool opened = opener(current);
        current = parentFolder(current);
        if (attempt == maxAttempts) {
            logging::logWarning("Invalid path passed: '{}'.", path);
            return;
        }
        if (opened) {
            return;
        }
    }
}

} // namespace zel::operating_system
