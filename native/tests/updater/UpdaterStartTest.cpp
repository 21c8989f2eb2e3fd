// The updater's start where its application object cannot be built: the start ends with its line
// and a code, never with an exception out of main.

#include "zel/updater/StartUp.h"

#include "zel/environment/LauncherEnvironment.h"
#include "zel/fundamentals/ReturnCode.h"
#include "zel/settings/LauncherSettings.h"
#include "zel/updater_metadata/ReturnCodeDescriptions.h"

#include "tests/support/common/ArgumentCopies.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/settings_locks/DoorRefusal.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace zel::updater {
namespace {

std::string launcherSettingsFile()
{
    return QDir(environment::launcherConfigDirectory()).filePath(settings::launcherSettingsFileName).toStdString();
}

// launcher.ini, which the application object opens, refused by the settings door (changes of another
// thread wait for another writer's lock): the start ends with InvalidData and its failure line.
TEST(UpdaterStartTest, whereTheDoorRefusesTheLauncherSettingsTheStartEndsWithInvalidDataAndItsLine)
{
    test_support::runWhereTheDoorRefuses(
        [] {
            EXPECT_TRUE(QDir().mkpath(environment::launcherConfigDirectory()));
            return launcherSettingsFile();
        },
        [] {
            const test_support::DefaultLoggerCapture log;
            test_support::ArgumentCopies arguments({"ZELupdater", "/updateStrategy=Move"});
            std::jthread noOpenSslSetUp;
            EXPECT_EQ(runApplication(arguments.argc(), arguments.argv(), noOpenSslSetUp),
                updater_metadata::toExitStatus(fundamentals::ReturnCode::InvalidData));
            EXPECT_TRUE(log.contains("Failure during the update execution process. Failed performing an operation "
                                     "upon the file '"
                + launcherSettingsFile() + "'."));
        });
}

} // namespace
} // namespace zel::updater
