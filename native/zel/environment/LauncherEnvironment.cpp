/*
 * Works out the launcher's folders, certificate path, page address, User-Agent and network
 * identifiers. The configuration folder is derived from the data folder, which starts from the
 * system's local application data; the certificate path and the page address start from the
 * running program's own folder instead. The functions without arguments keep their result in a
 * function-local static, so a computation that throws stores nothing, while one that succeeds
 * holds until the process ends.
 */
#include "zel/environment/LauncherEnvironment.h"

#include "zel/environment/ZelIdentifiers.h"
#include "zel/error_handling/TracedError.h"
#include "zel/file_system/Path.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/fundamentals/OperatingSystem.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/process_launching/ProcessQueries.h"
#include "zel/service_library/BuildInformation.h"
#include "zel/service_library/OperatingSystemBitness.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/service_library/StandardFolders.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

#include <fmt/format.h>

#include <map>
#include <stdexcept>

namespace zel::environment {
namespace {

// Doubled and trailing separators collapse, and on Windows the result uses forward slashes:
// "C:\Data\" with "config" gives "C:/Data/config".
QString appendFolder(const QString& base, const QString& folder)
{
    return QDir::cleanPath(base + QDir::separator() + folder);
}

QString computeDataDirectory()
{
    const std::string localData = service_library::knownFolderPath(platform::known_folders::FOLDERID_LocalAppData);
    // An empty answer would put the data folder at the root of the file system.
    if (localData.empty()) {
        // Asks the system a second time only to choose the message: an ok status means that the
        // system did name a folder, so the path is there to be shown in the error.
        const platform::known_folders::FolderAnswer answer
            = platform::known_folders::knownFolders().knownFolder(platform::known_folders::FOLDERID_LocalAppData);
        if (answer.status == platform::known_folders::statusOk) {
            throw error_handling::TracedError(fmt::format("The local application data folder '{}' is not UTF-8, so the "
                                                          "launcher's data folder cannot be named.",
                fundamentals::escapeControlCharacters(answer.path)));
        }
        throw error_handling::TracedError(
            "The local application data folder is unknown, so the launcher's data folder cannot be found.");
    }
    QString folder = appendFolder(QString::fromStdString(localData), QStringLiteral("Programs"));
    folder = appendFolder(folder, QStringLiteral("Varnholt Zel"));
    return appendFolder(folder, fundamentals::toQString(service_library::launcherProgramName));
}

} // namespace

const QString& launcherDataDirectory()
{
    static const QString folder = computeDataDirectory();
    return folder;
}

const QString& launcherConfigDirectory()
{
    // A failure of the data folder passes through this initialiser and leaves both statics unset.
    static const QString folder = appendFolder(launcherDataDirectory(), QStringLiteral("config"));
    return folder;
}

const std::string& certificatesPath()
{
    static const std::string path
        = (file_system::Path(file_system::parentDirectory(process_launching::currentProcessPath()))
            / std::string("resources/certificates.pem"))
              .text();
    return path;
}

// The first call fixes the address for the rest of the process, so a call made before the Qt
// application object exists would keep an address without the application's folder.
QUrl guiUrl()
{
    // Built from the folder rather than pasted into a "file:///" text, which would double the
    // slash of an absolute folder.
    static const QUrl address
        = QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/gui/index.html"));
    return address;
}

std::string userAgent(std::string_view application)
{
    // fmt::runtime puts off checking the format text until the call, so a placeholder without a
    // matching fmt::arg name throws there instead of failing the build.
    return fmt::format(fmt::runtime("{product}/{version} ({app}) ({os:n} {bit:n}-bit)"),
        fmt::arg("product", service_library::launcherProgramName),
        fmt::arg("version", service_library::applicationVersion()), fmt::arg("app", application),
        fmt::arg("os", fundamentals::detectOperatingSystem()),
        fmt::arg("bit", service_library::operatingSystemBitness()));
}

QString defaultNetworkId(const QString& gameId)
{
    static const std::map<QString, QString> networkIds = {
        {game_ids::vantor3104.text(), network_ids::vantor3104},
        {game_ids::tallis.text(), network_ids::tallis},
        {game_ids::tallisLoneSeer.text(), network_ids::tallisLoneSeer},
        {game_ids::grimoval3.text(), network_ids::grimoval3},
    };
    // Matches the whole text, case included: "tallis" is found, while "Tallis" and
    // "grimoval3ModsEditor" reach the throw.
    const auto found = networkIds.find(gameId);
    if (found == networkIds.end()) {
        throw std::logic_error(
            fmt::format("The ZEL game ID '{}' does not have default mapping to a network ID.", gameId));
    }
    return found->second;
}

} // namespace zel::environment
