/*
 * Checks that keepBearerPluginsOut() stops Qt's network manager from loading bearer plugins, and
 * that it can be repeated after success or failure. Loaded libraries and the setup belong to the
 * whole process, so each scenario runs in a fresh one and looks at the process's own memory map
 * afterwards.
 */
#include "zel/http/BearerPlugins.h"

#include "zel/threads/ThreadStartError.h"

#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/Shortages.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QStringList>
#include <QtNetwork/QNetworkAccessManager>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace zel::http {
namespace {

// Whether this process has a bearer plugin of Qt's loaded.
bool bearerPluginLoaded()
{
    // Linux lists the files mapped into the process here, so a loaded plugin shows up by its path.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/bearer/") != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool bearerPluginsInstalled()
{
    for (const QString& folder : QCoreApplication::libraryPaths()) {
        // A folder that does not exist gives an empty list and is passed over like an empty one.
        if (!QDir(folder + QStringLiteral("/bearer")).entryList(QDir::Files).isEmpty()) {
            return true;
        }
    }
    return false;
}

TEST(BearerPluginsTest, noNetworkManagerOfTheProcessLoadsABearerPluginAndThePluginFoldersStay)
{
    if (!bearerPluginsInstalled()) {
        GTEST_SKIP() << "This machine has no bearer plugin of Qt's to keep out.";
    }
    // Without it, the first manager loads them: what the probe sees.
    test_support::runInFreshProcess([] {
        {
            const QNetworkAccessManager manager;
        }
        EXPECT_TRUE(bearerPluginLoaded());
    });
    test_support::runInFreshProcess([] {
        // Taken before the call, to show that the library paths end up unchanged.
        const QStringList folders = QCoreApplication::libraryPaths();
        keepBearerPluginsOut();
        {
            const QNetworkAccessManager manager;
        }
        // A repeated call, even after a manager has existed, must change nothing.
        keepBearerPluginsOut();
        {
            const QNetworkAccessManager manager;
        }
        EXPECT_FALSE(bearerPluginLoaded());
        EXPECT_EQ(QCoreApplication::libraryPaths(), folders);
    });
}

// Qt's bearer thread runs an event loop, which ends the process when it finds no descriptor.
TEST(BearerPluginsTest, withoutADescriptorForQtsBearerThreadItIsRefusedAndALaterCallSetsUp)
{
    test_support::runInFreshProcess([] {
        // Held by pointer so that the shortage can be ended in the middle of the test.
        auto shortage = std::make_unique<test_support::DescriptorExhaustion>();
        try {
            keepBearerPluginsOut();
            ADD_FAILURE() << "no ThreadStartError";
        } catch (const threads::ThreadStartError& error) {
            EXPECT_EQ(error.thread(), "Qt bearer thread");
            EXPECT_EQ(error.reason(), "No descriptor is left for its event loop: Too many open files.");
        }
        // The descriptors must be free again before the retry. The refused call must not count as
        // done, or this one would skip the setup and the manager could load the plugins.
        shortage.reset();
        keepBearerPluginsOut();
        {
            const QNetworkAccessManager manager;
        }
        EXPECT_FALSE(bearerPluginLoaded());
    });
}

} // namespace
} // namespace zel::http
