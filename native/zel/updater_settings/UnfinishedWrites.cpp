#include "zel/updater_settings/UnfinishedWrites.h"

#include "zel/logging/Logging.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>
#include <QtCore/QSysInfo>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include <signal.h>
#include <sys/types.h>

namespace zel::updater_settings {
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

// Whether the lock file was left by a process that is gone: its owner cannot be read (a writer
// killed before it wrote it), or ran on this machine and no longer runs. Never made here, since a
// kill would leave it behind.
bool ownerIsGone(const QString& path)
{
    qint64 owner = 0;
    QString host;
    QString application;
    if (!QLockFile(path).getLockInfo(&owner, &host, &application)) {
        return true;
    }
    const bool here = host.isEmpty() || host == QSysInfo::machineHostName();
    return here && owner > 0 && ::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH;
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
        // What a killed writer leaves in the way of the lock QSettings takes for its write. Qt takes
        // an empty lock for a live writer's until it is 30 seconds old, and removes a dead writer's
        // lock only under a removal lock, which it cannot take while a killed remover's is young:
        // every write of the settings would wait. So the removal lock of a writer that is gone, and
        // a lock no writer filled, go first; taking the lock then removes a dead writer's filled one
        // the way Qt does. A live writer fills its lock as it makes it, and under the updater's lock
        // the launcher's stub is the only other writer.
        const QString lockPath = settingsPath + QStringLiteral(".lock");
        const QString removal = lockPath + QStringLiteral(".rmlock");
        if (QFileInfo(removal).isFile() && ownerIsGone(removal) && !QFile::remove(removal)) {
            logging::logWarning("Could not remove '{}'.", removal.toStdString());
        }
        if (QFileInfo(lockPath).isFile() && QFileInfo(lockPath).size() == 0 && !QFile::remove(lockPath)) {
            logging::logWarning("Could not remove '{}'.", lockPath.toStdString());
        }
        QLockFile lock(lockPath);
        if (!lock.tryLock(0)) {
            logging::logDebug(
                "The settings '{}' are locked; their unfinished writes are left.", settingsPath.toStdString());
            return;
        }
        const QDir folder = settings.dir();
        const auto entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo& entry : entries) {
            if (isNewCopyOf(entry.fileName(), settings.fileName())) {
                logging::logInformation(
                    "Removing an unfinished write of the settings: '{}'.", entry.filePath().toStdString());
                if (!QFile::remove(entry.filePath())) {
                    logging::logWarning("Could not remove '{}'.", entry.filePath().toStdString());
                }
            }
        }
        lock.unlock();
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

} // namespace zel::updater_settings
