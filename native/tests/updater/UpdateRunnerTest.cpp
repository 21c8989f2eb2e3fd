// The update runner's own failures: every one ends the run with its line and a code, never with
// an exception out of the worker thread's slot.

#include "zel/updater/UpdateRunner.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/fundamentals/ReturnCode.h"
#include "zel/http/Certificates.h"
#include "zel/updater/UpdaterPaths.h"
#include "zel/updater_shared/ComponentManagerInterface.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/settings_locks/DoorRefusal.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace zel::updater {
namespace {

// Where the settings door refuses the self-update records (another thread's object holds changes
// that wait for another writer's lock), the run ends with InvalidData and the runner's line, and no
// component manager is made on records it could not read.
TEST(UpdateRunnerTest, whereTheDoorRefusesTheRecordsTheRunEndsWithInvalidDataAndItsLine)
{
    test_support::runWhereTheDoorRefuses(
        [] {
            EXPECT_TRUE(QDir().mkpath(QFileInfo(selfUpdateRecordsPath()).path()));
            return selfUpdateRecordsPath().toStdString();
        },
        [] {
            // The run's first step; this test program's folder holds no bundle.
            const test_support::TemporaryFolder folder;
            http::loadCertificatesOnce(folder.writeFile("no-certificates.pem", ""));
            const test_support::DefaultLoggerCapture log;
            RunnerServices services;
            services.makeComponentManager = [](const updater_shared::IUpdaterConfiguration&, QSettings&) {
                ADD_FAILURE() << "a component manager was made";
                return std::unique_ptr<updater_shared::ComponentManagerInterface>();
            };
            UpdateRunner runner(QStringLiteral("ZELupdater"),
                commandline::CmdlineOptions({"ZELupdater", "/updateStrategy=Move"}), {}, services);
            std::optional<fundamentals::ReturnCode> result;
            QObject::connect(
                &runner, &UpdateRunner::finished, [&result](fundamentals::ReturnCode code) { result = code; });

            runner.start();

            EXPECT_EQ(result, fundamentals::ReturnCode::InvalidData);
            EXPECT_TRUE(log.contains("Failure during the update runner. "));

            EXPECT_TRUE(log.contains(
                "Failed performing an operation upon the file '" + selfUpdateRecordsPath().toStdString() + "'."));
        });
}

} // namespace
} // namespace zel::updater
