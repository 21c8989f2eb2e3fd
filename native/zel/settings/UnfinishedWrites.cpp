#include "zel/settings/UnfinishedWrites.h"

#include "zel/file_system/FolderListing.h"
#include "zel/logging/Logging.h"
#include "zel/settings/DeadWriterLocks.h"
#include "zel/settings/SettingsLockWait.h"
#include "zel/settings/internals/WritersTurn.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace zel::settings {
namespace {

// QSaveFile names its new copy after the file with "." and six random ASCII letters appended.
constexpr int newCopyLetters = 6;

bool isNewCopyOf(const QString& name, const QString& settingsName)
{
    if (name.size() != settingsName.size() + 1 + newCopyLetters || !name.startsWith(settingsName + QLatin1Char('.'))) {
        return false;
    }
    const QString letters = name.right(newCopyLetters);
    return std::all_of(letters.begin(), letters.end(), [](QChar character) {
        return (character >= QLatin1Char('a') && character <= QLatin1Char('z'))
            || (character >= QLatin1Char('A') && character <= QLatin1Char('Z'));
    });
}

// The names in the settings' folder that start with the file's name and a "." (Qt's new copies and
// lock files alike); none where the folder cannot be read.
std::optional<std::vector<std::string>> namesAfter(const QString& settingsPath)
{
    const QFileInfo settings(settingsPath);
    auto names = file_system::entryNames(QFile::encodeName(settings.absolutePath()).toStdString());
    if (names) {
        const std::string prefix = QFile::encodeName(settings.fileName()).toStdString() + '.';
        std::erase_if(*names, [&prefix](const std::string& name) { return !name.starts_with(prefix); });
    }
    return names;
}

// Qt's new copies of the settings file that a killed writer left: regular files, not links.
void removeNewCopiesOf(const QString& settingsPath)
{
    const QFileInfo settings(settingsPath);
    const auto names = namesAfter(settingsPath);
    for (const std::string& name : names.value_or(std::vector<std::string>())) {
        const std::string path = QFile::encodeName(settings.absolutePath()).toStdString() + '/' + name;
        struct stat status { };
        if (!isNewCopyOf(QFile::decodeName(name.c_str()), settings.fileName()) || ::lstat(path.c_str(), &status) != 0
            || !S_ISREG(status.st_mode)) {
            continue;
        }
        logging::logInformation("Removing an unfinished write of the settings: '{}'.", path);
        if (::unlink(path.c_str()) != 0) {
            logging::logWarning("Could not remove '{}'.", path);
        }
    }
}

// A debug line: each write that meets the same lock says so as a warning.
void sayLockNotTaken(LockFile::Taking taking, const QString& settingsPath)
{
    if (taking == LockFile::Taking::NotAFile) {
        logging::logDebug("The unfinished writes of the settings '{}' are left: '{}.lock', in the place of their "
                          "lock, is not a regular file.",
            settingsPath.toStdString(), settingsPath.toStdString());
    } else if (taking == LockFile::Taking::Failed) {
        logging::logDebug("The lock of the settings '{}' could not be made; their unfinished writes are left.",
            settingsPath.toStdString());
    } else {
        logging::logDebug(
            "The settings '{}' are locked; their unfinished writes are left.", settingsPath.toStdString());
    }
}

} // namespace

LockFile::Taking underSettingsLock(const QString& settingsPath, const std::function<void()>& work)
{
    const internals::WritersTurn turn(settingsPath, processLockWait());
    if (!turn.had()) {
        return LockFile::Taking::Held;
    }
    (void)judgeSettingsLock(settingsPath);
    const LockFile lock(QFile::encodeName(settingsPath).toStdString() + ".lock");
    if (lock.taken()) {
        work();
    }
    return lock.taking();
}

void removeUnfinishedWrites(const QString& settingsPath) noexcept
{
    // Taking the settings' lock costs a synced write; a folder with nothing left needs none.
    if (!mayHoldUnfinishedWrites(settingsPath)) {
        return;
    }
    try {
        const LockFile::Taking taking
            = underSettingsLock(settingsPath, [&settingsPath] { removeNewCopiesOf(settingsPath); });
        if (taking != LockFile::Taking::Taken) {
            sayLockNotTaken(taking, settingsPath);
        }
    } catch (const std::exception& exception) {
        logging::logWarning(
            "Could not look for unfinished writes of '{}': {}", settingsPath.toStdString(), exception.what());
    }
}

bool isWritersOwn(const std::string& name)
{
    if (name.ends_with(".lock") || name.ends_with(".lock.rmlock")) {
        return true;
    }
    const QString decoded = QFile::decodeName(name.c_str());
    const QString settingsName = decoded.left(decoded.size() - 1 - newCopyLetters);
    const QLatin1String ending(".ini");
    return settingsName.size() > ending.size() && settingsName.endsWith(ending) && isNewCopyOf(decoded, settingsName);
}

bool mayHoldUnfinishedWrites(const QString& settingsPath) noexcept
{
    try {
        const auto names = namesAfter(settingsPath);
        return !names || !names->empty();
    } catch (const std::exception&) {
        return true;
    }
}

} // namespace zel::settings
