#include "zel/settings/UnfinishedWrites.h"

#include "zel/logging/Logging.h"
#include "zel/settings/LockFile.h"
#include "zel/settings/SettingsOwnLock.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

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

// Qt's new copies of the settings file that a killed writer left.
void removeNewCopiesOf(const QFileInfo& settings)
{
    const auto entries = settings.dir().entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (isNewCopyOf(entry.fileName(), settings.fileName())) {
            logging::logInformation(
                "Removing an unfinished write of the settings: '{}'.", entry.filePath().toStdString());
            if (!QFile::remove(entry.filePath())) {
                logging::logWarning("Could not remove '{}'.", entry.filePath().toStdString());
            }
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

void removeUnfinishedWrites(const QString& settingsPath) noexcept
{
    // Taking the settings' lock costs a synced write; a folder with nothing left needs none.
    if (!mayHoldUnfinishedWrites(settingsPath)) {
        return;
    }
    try {
        const QFileInfo settings(settingsPath);
        const LockFile::Taking taking = underSettingsLock(settingsPath, [&settings] { removeNewCopiesOf(settings); });
        if (taking != LockFile::Taking::Taken) {
            sayLockNotTaken(taking, settingsPath);
        }
    } catch (const std::exception& exception) {
        logging::logWarning(
            "Could not look for unfinished writes of '{}': {}", settingsPath.toStdString(), exception.what());
    }
}

bool mayHoldUnfinishedWrites(const QString& settingsPath) noexcept
{
    try {
        const std::filesystem::path settings(QFile::encodeName(settingsPath).toStdString());
        // The new copies and the lock files alike.
        const std::string leftPrefix = settings.filename().string() + '.';
        std::error_code error;
        std::filesystem::directory_iterator entries(settings.parent_path(), error);
        if (error) {
            return true;
        }
        for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
            if (entries->path().filename().string().starts_with(leftPrefix)) {
                return true;
            }
        }
        return static_cast<bool>(error);
    } catch (const std::exception&) {
        return true;
    }
}

} // namespace zel::settings
