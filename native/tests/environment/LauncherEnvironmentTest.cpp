/*
 * Checks the places and names the launcher derives for itself: data, configuration and certificate
 * paths, the address of its page, the user agent text and the network IDs of games. The data
 * folder depends on environment variables, so tests that change them run in a fresh process and
 * leave the other tests undisturbed. Missing information shows as an exception: TracedError
 * without a local data folder, logic_error for a game without a network ID.
 */
#include "zel/environment/LauncherEnvironment.h"

#include "zel/environment/ZelIdentifiers.h"
#include "zel/error_handling/TracedError.h"
#include "zel/process_launching/ProcessQueries.h"
#include "zel/service_library/BuildInformation.h"

#include "tests/support/common/FreshProcess.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <stdexcept>

namespace zel::environment {
namespace {

TEST(LauncherFolders, theDataFolderLiesBelowTheLocalApplicationData)
{
    const QString localData = QString::fromLocal8Bit(std::getenv("XDG_DATA_HOME"));
    EXPECT_EQ(launcherDataDirectory(), localData + QStringLiteral("/Programs/Varnholt Zel/ZELlauncher"));
    EXPECT_EQ(launcherConfigDirectory(), localData + QStringLiteral("/Programs/Varnholt Zel/ZELlauncher/config"));
    // Asking for the path must not create the folder.
    EXPECT_FALSE(QFileInfo::exists(launcherDataDirectory()));
}

TEST(LauncherFolders, theDataFolderIsCleaned)
{
    test_support::runInFreshProcess([] {
        const std::string localData = std::getenv("XDG_DATA_HOME");
        ::setenv("XDG_DATA_HOME", (localData + "//./").c_str(), 1);
        // The altered variable names the same folder with a doubled slash and a dot segment, and
        // both must be gone from the result.
        EXPECT_EQ(launcherDataDirectory(), QString::fromStdString(localData + "/Programs/Varnholt Zel/ZELlauncher"));
    });
}

TEST(LauncherFolders, withoutALocalApplicationDataFolderThereIsNoDataFolder)
{
    test_support::runInFreshProcess([] {
        // Copied before HOME is unset, because the value is needed again below.
        const std::string home = std::getenv("HOME");
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("HOME");
        // With both variables gone there is no base to build on, and the configuration folder
        // fails likewise because it lies below the data folder.
        EXPECT_THROW(static_cast<void>(launcherDataDirectory()), error_handling::TracedError);
        EXPECT_THROW(static_cast<void>(launcherConfigDirectory()), error_handling::TracedError);

        // Nothing was kept: once the folder is known, the next call finds it.
        ::setenv("HOME", home.c_str(), 1);
        // Only HOME is back, so the path goes through its .local/share folder, the standard
        // fallback for XDG_DATA_HOME.
        EXPECT_EQ(
            launcherDataDirectory(), QString::fromStdString(home + "/.local/share/Programs/Varnholt Zel/ZELlauncher"));
    });
}

TEST(LauncherFolders, theCertificatesLieBesideTheExecutable)
{
    const QString executableFolder = QFileInfo(QString::fromStdString(process_launching::currentProcessPath())).path();
    EXPECT_EQ(certificatesPath(), (executableFolder + QStringLiteral("/resources/certificates.pem")).toStdString());
}

TEST(GuiUrl, isAValidLocalFileAddressOfThePage)
{
    const QUrl address = guiUrl();
    EXPECT_TRUE(address.isValid());
    EXPECT_TRUE(address.isLocalFile());
    EXPECT_EQ(address.toLocalFile(), QCoreApplication::applicationDirPath() + QStringLiteral("/gui/index.html"));
    // Three slashes, the third being the root of the absolute folder.
    EXPECT_TRUE(address.toString().startsWith(QStringLiteral("file:///")));
    EXPECT_FALSE(address.toString().startsWith(QStringLiteral("file:////")));
    EXPECT_TRUE(address.toString().endsWith(QStringLiteral("/gui/index.html")));
}

TEST(UserAgent, namesVersionApplicationSystemAndBitness)
{
    const std::string version = fmt::format("{}", service_library::applicationVersion());
    // The argument changes only the first bracket, while the product name in front stays
    // ZELlauncher.
    EXPECT_EQ(userAgent("ZELupdater"), "ZELlauncher/" + version + " (ZELupdater) (unsupported 64-bit)");
    // Four parts, also when the build number is 0.
    EXPECT_TRUE(std::regex_match(userAgent("ZELlauncher"),
        std::regex(R"(ZELlauncher/\d+\.\d+\.\d+\.\d+ \(ZELlauncher\) \([A-Za-z0-9 ]+ (32|64)-bit\))")))
        << userAgent("ZELlauncher");
}

TEST(DefaultNetworkId, mapsTheFourGames)
{
    // The network ID cannot be computed from the game ID: tallis gains a whole suffix, while
    // tallisLoneSeer is merely split by underscores.
    EXPECT_EQ(defaultNetworkId(QStringLiteral("vantor3104")), QStringLiteral("vantor_3104"));
    EXPECT_EQ(defaultNetworkId(QStringLiteral("tallis")), QStringLiteral("tallis_the_grimoval_card_game"));
    EXPECT_EQ(defaultNetworkId(QStringLiteral("tallisLoneSeer")), QStringLiteral("tallis_lone_seer"));
    EXPECT_EQ(defaultNetworkId(QStringLiteral("grimoval3")), QStringLiteral("the_grimoval_3_pale_chase"));
}

TEST(DefaultNetworkId, throwsNamingAGameWithoutOne)
{
    // A known game without a network ID, a mapped one in different case and an empty text: the
    // lookup is case-sensitive and has no fallback.
    for (const QString& gameId : {game_ids::grimoval3ModsEditor.text(), QStringLiteral("Vantor3104"), QString()}) {
        try {
            static_cast<void>(defaultNetworkId(gameId));
            // Reached only when nothing was thrown; it records the failure and lets the loop go on
            // to the remaining IDs.
            ADD_FAILURE() << "no error for " << gameId.toStdString();
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()),
                "The ZEL game ID '" + gameId.toStdString() + "' does not have default mapping to a network ID.");
        }
    }
}

} // namespace
} // namespace zel::environment
