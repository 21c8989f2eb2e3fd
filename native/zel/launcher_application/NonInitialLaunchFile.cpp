/*
 * Keeps a small JSON record of a game and its platform at one fixed path, replacing it as a whole
 * on each write.
 */
#include "zel/launcher_application/NonInitialLaunchFile.h"

#include "zel/environment/LauncherEnvironment.h"
#include "zel/error_handling/TracedError.h"
#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/json/JsonFiles.h"

#include <Poco/JSON/Object.h>
#include <QtCore/QDir>

#include <fmt/format.h>

#include <utility>

namespace zel::launcher_application {
namespace {

const std::string launchRecordFileName = "non-initial-launch.json";

} // namespace

NonInitialLaunchFile::NonInitialLaunchFile(std::string path)
    : m_path(std::move(path))
{
}

NonInitialLaunchFile NonInitialLaunchFile::inConfigurationFolder()
{
    return NonInitialLaunchFile(QDir(environment::launcherConfigDirectory())
                                    .filePath(QString::fromStdString(launchRecordFileName))
                                    .toStdString());
}

// The old file is deleted first and the outcome of that is ignored; only a failed write throws.
// After such a failure the earlier record may therefore already be gone, and callers cannot count
// on it still being there.
void NonInitialLaunchFile::write(
    const environment::ZelGameId& gameId, const fundamentals::SupportedPlatform& platform) const
{
    (void)file_system::deleteFileOrDirectory(m_path);
    // Keeps the members in the order they are set, gameId before platform.
    Poco::JSON::Object record(Poco::JSON_PRESERVE_KEY_ORDER);
    record.set("gameId", gameId.text().toStdString());
    record.set("platform", platform.value());
    if (!json::writeFile(record, m_path, true)) {
        throw error_handling::TracedError(fmt::format("Failed to serialize JSON file '{}'.", m_path));
    }
}

void NonInitialLaunchFile::remove() const
{
    (void)file_system::deleteFileOrDirectory(m_path);
}

} // namespace zel::launcher_application
