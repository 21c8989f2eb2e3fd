#include "zel/ea_handling/EaGameDirectories.h"

#include "zel/file_system/PathError.h"
#include "zel/fundamentals/GroupOpener.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/logging/Logging.h"

#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QVariant>

#include <optional>

namespace zel::ea_handling {

namespace {

const QString detectionFileName = QStringLiteral("EaAppDetection.ini");
const QString installPathsGroup = QStringLiteral("InstallPaths");

// Empty when the text cannot be a path; such a record is as good as none.
std::optional<file_system::Path> pathOf(const QString& text)
{
    try {
        return file_system::Path(text.toStdString());
    } catch (const file_system::PathError&) {
        return std::nullopt;
    }
}

} // namespace

std::unique_ptr<QSettings> storeGameDirectory(const file_system::Path& gameDirectory,
    const fundamentals::SupportedPlatform& platform, const environment::ZelGameId& gameId, const QString& configFolder)
{
    auto settings = std::make_unique<QSettings>(
        QDir::cleanPath(configFolder) + QDir::separator() + detectionFileName, QSettings::IniFormat);
    settings->setIniCodec("UTF-8");
    if (platform != fundamentals::platforms::eaApp) {
        return settings;
    }

    logging::logDebug("Checking if stored game directory is same as current directory of '{}'.", gameId);
    QVariant stored;
    {
        const fundamentals::GroupOpener group(installPathsGroup, *settings);
        stored = settings->value(gameId.text());
    }
    const std::optional<file_system::Path> storedDirectory
        = stored.isValid() && !stored.isNull() ? pathOf(stored.toString()) : std::nullopt;
    if (!storedDirectory.has_value() || !(*storedDirectory == gameDirectory)) {
        logging::logInformation("Saving '{}' as game directory of '{}'.", gameDirectory, gameId);
        const fundamentals::GroupOpener group(installPathsGroup, *settings);
        settings->setValue(gameId.text(), QString::fromStdString(gameDirectory.text()));
        settings->sync();
    }
    return settings;
}

std::map<environment::ZelGameId, file_system::Path> storedGameDirectories(QSettings& settings)
{
    const fundamentals::GroupOpener group(installPathsGroup, settings);
    std::map<environment::ZelGameId, file_system::Path> directories;
    for (const QString& key : settings.childKeys()) {
        const QVariant value = settings.value(key);
        if (!value.isValid() || value.isNull()) {
            continue;
        }
        directories.emplace(environment::ZelGameId(key), file_system::Path(value.toString().toStdString()));
    }
    return directories;
}

void removeGameDirectory(QSettings& settings, const environment::ZelGameId& gameId)
{
    const fundamentals::GroupOpener group(installPathsGroup, settings);
    logging::logInformation("Removing game directory of '{}'.", gameId);
    settings.remove(gameId.text());
    settings.sync();
}

} // namespace zel::ea_handling
