#include "zel/updater_settings/UnfinishedWrites.h"

#include "zel/logging/Logging.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>

#include <algorithm>
#include <exception>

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

// Taking a lock file over removes it when its holder is gone; giving it back removes it too. A
// lock that a live process holds stays.
void removeIfStale(QLockFile& lock)
{
    if (lock.tryLock(0)) {
        lock.unlock();
    }
}

} // namespace

void removeUnfinishedWrites(const QString& settingsPath) noexcept
{
    try {
        const QFileInfo settings(settingsPath);
        // The lock QSettings takes for its write; a killed writer's is taken over here.
        QLockFile lock(settingsPath + QStringLiteral(".lock"));
        if (!lock.tryLock(0)) {
            logging::logDebug(
                "The settings '{}' are locked; their unfinished writes are left.", settingsPath.toStdString());
            return;
        }
        // What a writer killed while it removed a stale lock left.
        QLockFile removal(settingsPath + QStringLiteral(".lock.rmlock"));
        removeIfStale(removal);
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

} // namespace zel::updater_settings
