/*
 * Checks what is left of the configuration folder after a failed migration is reset, with and
 * without a backup beside it. Three files are written, the reset runs, and the files are read
 * back: launcher.ini returns to the backup's text or disappears, while the other two keep theirs.
 */
#include "zel/launcher/LauncherDataMigration.h"

#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace zel::launcher {
namespace {

// A missing file reads as an empty text here, so absence has to be tested in another way.
std::string contents(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(LauncherDataMigration, aFailedMigrationResetsOnlyTheSettings)
{
    for (const bool withBackup : {true, false}) {
        const test_support::TemporaryFolder folder;
        const std::string config = folder.filePath("config");
        (void)folder.writeFile("config/launcher.ini", "[General]\nlanguage=half-migrated\n");
        (void)folder.writeFile("config/self-update.ini", "[mount-point-desktop-zel-launcher]\nversion=4.2.0.4\n");
        (void)folder.writeFile("config/environment.ini", "[updates]\nupdatesEnabled=false\n");
        if (withBackup) {
            (void)folder.writeFile("config.old/launcher.ini", "[General]\nlanguage=de-DE\n");
        }

        internals::resetMigratedSettings(file_system::Path(config));

        if (withBackup) {
            EXPECT_EQ(contents(config + "/launcher.ini"), "[General]\nlanguage=de-DE\n");
        } else {
            // With no backup to go back to, the half-migrated settings are removed rather than
            // kept.
            EXPECT_FALSE(QFile::exists(QString::fromStdString(config + "/launcher.ini")));
        }
        EXPECT_EQ(contents(config + "/self-update.ini"), "[mount-point-desktop-zel-launcher]\nversion=4.2.0.4\n")
            << withBackup;
        EXPECT_EQ(contents(config + "/environment.ini"), "[updates]\nupdatesEnabled=false\n") << withBackup;
        // The backup folder must be gone in both runs, also when its file was restored.
        EXPECT_FALSE(QDir(QString::fromStdString(config + ".old")).exists()) << withBackup;
    }
}

} // namespace
} // namespace zel::launcher
