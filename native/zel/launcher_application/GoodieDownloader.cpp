/*
 * Fetches the goodies list from the game's site, picks the items whose label belongs to the wanted
 * goodie and saves each linked file in that goodie's folder. downloadGoodie schedules
 * downloadGoodieFiles on the executor; this gets the list, then names, checks, fetches and writes
 * one file after the other through saveGoodieFile. Failures travel as exceptions to the error
 * callback, which reports them as downloadGoodieFinished with false. openGoodiesDirectory works
 * apart from the downloads and shares the folder layout and the label table with them.
 */
#include "zel/launcher_application/GoodieDownloader.h"

#include "zel/configuration/ServiceHostSettings.h"
#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/signals/AbortSignal.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/http/HttpClientManager.h"
#include "zel/http/HttpRequest.h"
#include "zel/http/HttpResponse.h"
#include "zel/http/ServiceHostEndpoint.h"
#include "zel/http/SynchronousRequest.h"
#include "zel/http/Uri.h"
#include "zel/json/FieldReaders.h"
#include "zel/json/Parsing.h"
#include "zel/logging/Logging.h"
#include "zel/service_library/StandardFolders.h"

#include "platform/known_folders/KnownFolders.h"
#include "platform/shell/ShellOpener.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QUrl>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>

namespace zel::launcher_application {
namespace {

using fundamentals::language::NivLanguage;

const std::string goodiesFolderName = "Varnholt ZEL Goodies";
const std::string goodiesListContext = "goodies list";
const std::string goodieLinkContext = "Goodie link";
constexpr std::chrono::seconds listTimeout{10};
// Set on each file request anew, so a goodie of several files is not bound to one total of ten
// minutes.
constexpr std::chrono::seconds fileTimeout{600};

// Names that the other desktop systems reserve for devices: a goodie saved under one of them
// could not be copied there.
constexpr std::array reservedDeviceNames = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
    "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// Compares only the part before the first dot, and that part as a whole: "nul.tar.gz" has the stem
// "nul" and matches NUL, while "COM10.zip" has the stem "COM10" and matches nothing.
bool isReservedDeviceName(const QString& name)
{
    const QString stem = name.section(QLatin1Char('.'), 0, 0);
    for (const char* reserved : reservedDeviceNames) {
        if (stem.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Expects the decoded name, since an encoded separator such as "%2F" shows up as "/" only after
// decoding. The ranges cover the control characters below 0x20 and from 0x7F to 0x9F.
bool holdsUnsafeCharacter(const QString& name)
{
    for (const QChar character : name) {
        const char16_t unit = character.unicode();
        if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) {
            return true;
        }
        if (character == QLatin1Char('/') || character == QLatin1Char('\\') || character == QLatin1Char(':')) {
            return true;
        }
    }
    return false;
}

// Needs both a request that succeeded and a status from 200 to 299: 204 passes, 304 does not. The
// status may be missing, so its presence is tested before it is read.
bool isSuccessful(http::synchronous_request::RequestState state, const http::HttpResponse& response)
{
    if (state != http::synchronous_request::RequestState::Succeeded || !response.status.hasValue()) {
        return false;
    }
    const int status = fundamentals::toUnderlying(response.status.value());
    return status >= 200 && status <= 299;
}

// A relative path is resolved against the current directory, then ".." and doubled separators are
// folded away. This works on the text, so the file need not exist yet.
QString cleanAbsolute(const std::string& path)
{
    return QDir::cleanPath(QFileInfo(QString::fromStdString(path)).absoluteFilePath());
}

// Whether the path is the root or lies below it, compared as cleaned absolute texts.
bool isWithin(const QString& path, const QString& root)
{
    // The added separator keeps siblings out: "/d/Goodies2" starts with "/d/Goodies" but does not
    // lie below it.
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// A goodie made of several files has one label for each. The keys also serve openGoodiesDirectory
// as the list of known goodies, so a goodie left out here can be neither downloaded nor opened.
// The table is built on the first call and lives until the process ends, which keeps the
// references from goodieLabels valid.
const std::map<environment::ZelGoodieId, std::vector<std::string>>& labelTable()
{
    namespace ids = environment::goodie_ids;
    static const std::map<environment::ZelGoodieId, std::vector<std::string>> table{
        {ids::wallpapers, {"goodies.list.name.4"}},
        {ids::soundtrack, {"goodies.list.name.1", "goodies.list.name.1.2"}},
        {ids::handbook, {"goodies.list.name.5"}},
        {ids::hopArts, {"goodies.hollow.list.name.1"}},
        {ids::hopSoundtrack,
            {"goodies.hollow.list.name.3", "goodies.hollow.list.name.3.2", "goodies.hollow.list.name.3.3"}},
        {ids::hopTapes, {"goodies.hollow.list.name.4", "goodies.hollow.list.name.4.2", "goodies.hollow.list.name.4.3"}},
    };
    return table;
}

} // namespace

http::ServiceEndpoint goodiesSiteEndpoint()
{
    // Takes the last of the configured hosts; back() requires that the list is not empty.
    return http::httpsEndpointOfHost(configuration::settings::gameSiteHosts.back());
}

GoodieDownloader::GoodieDownloader(http::HttpClientManager& httpClientManager, bool usesMakerAccount, QObject* parent)
    : GoodieDownloader(httpClientManager, usesMakerAccount, parent, goodiesSiteEndpoint(),
        [](const std::string& path) { return ::platform::shell::openWithDefaultHandler(path); })
{
}

GoodieDownloader::GoodieDownloader(http::HttpClientManager& httpClientManager, bool usesMakerAccount, QObject* parent,
    http::ServiceEndpoint siteEndpoint, operating_system::ShellOpener folderOpener)
    : QObject(parent)
    , m_executor("Goodie Downloader executor", 1)
    , m_httpClientManager(httpClientManager)
    , m_usesMakerAccount(usesMakerAccount)
    , m_siteEndpoint(std::move(siteEndpoint))
    , m_folderOpener(std::move(folderOpener))
{
}

GoodieDownloader::~GoodieDownloader()
{
    // The tasks use this object: they must have ended before any member goes.
    m_executor.shutdown();
}

const std::vector<std::string>& GoodieDownloader::goodieLabels(const environment::ZelGoodieId& goodie)
{
    const auto& table = labelTable();
    const auto found = table.find(goodie);
    if (found == table.end()) {
        throw std::logic_error(
            fmt::format("The ZEL goodie ID '{}' does not have default mapping to a backend label.", goodie));
    }
    return found->second;
}

file_system::Path GoodieDownloader::goodiesRoot()
{
    return file_system::Path(service_library::knownFolderPath(::platform::known_folders::FOLDERID_Downloads))
        / goodiesFolderName;
}

file_system::Path GoodieDownloader::goodiesFolder(
    const environment::ZelGameId& game, const environment::ZelGoodieId& goodie)
{
    return goodiesRoot() / game.text().toStdString() / goodie.text().toStdString();
}

// For the path "/files/My%20Art.zip" the last segment is "My%20Art.zip" and the result "My
// Art.zip". A query is not part of the path and so never reaches the name.
std::string GoodieDownloader::goodieFileName(const QString& link)
{
    const QUrl url(link, QUrl::TolerantMode);
    if (url.scheme() != QLatin1String("https")) {
        throw error_handling::TracedError(fmt::format(
            "Refusing the goodie link '{}': only https links are fetched.", url.toDisplayString().toStdString()));
    }
    // The last segment as sent, decoded afterwards: an encoded separator stays inside the name.
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    // A path that ends in a slash gives an empty name, which is refused below. Without any slash
    // lastIndexOf returns -1, so the segment starts at 0 and is the whole path. Decoding before
    // the split would turn "a%2Fb.zip" into the harmless-looking "b.zip"; this way it becomes
    // "a/b.zip" and is refused.
    const QString name
        = QUrl::fromPercentEncoding(encodedPath.mid(encodedPath.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || holdsUnsafeCharacter(name)
        || isReservedDeviceName(name)) {
        throw error_handling::TracedError(
            fmt::format("Refusing the goodie link '{}': its file name is not safe to save.", link));
    }
    return name.toStdString();
}

void GoodieDownloader::downloadGoodie(
    const environment::ZelGameId& game, const environment::ZelGoodieId& goodie, NivLanguage language)
{
    if (!m_usesMakerAccount) {
        logging::logError("Goodies downloading not supported for NIV auth. Failing...");
        // Emitted within the call itself, so a receiver has to be connected before it calls
        // downloadGoodie.
        emit downloadGoodieFinished(game, goodie, false);
        return;
    }
    // The ids are captured by value, because the caller's references may be gone when the task
    // runs. The task's true carries no information: a failure arrives as an exception in the last
    // callback. Capturing this relies on the destructor, which shuts the executor down first.
    m_executor.schedule<bool>(
        "Downloading goodie.",
        [this, game, goodie, language](const fundamentals::AbortSignal& abortSignal) {
            logging::logInformation("Downloading '{}' for '{}'.", goodie, game);
            downloadGoodieFiles(game, goodie, language, abortSignal);
            return true;
        },
        [this, game, goodie](bool&&) {
            logging::logInformation("Downloading '{}' for '{}' finished.", goodie, game);
            emit downloadGoodieFinished(game, goodie, true);
        },
        [this, game, goodie](const std::exception& error) {
            logging::logError("Downloading '{}' for '{}' failed. {}", goodie, game, error.what());
            emit downloadGoodieFinished(game, goodie, false);
        });
}

void GoodieDownloader::downloadGoodieFiles(const environment::ZelGameId& game, const environment::ZelGoodieId& goodie,
    NivLanguage language, const fundamentals::AbortSignal& abortSignal)
{
    // This check and the label lookup come before the request, so an unsupported game or a goodie
    // without labels fails without any traffic.
    if (game != environment::game_ids::vantor3104) {
        throw error_handling::TracedError(fmt::format("Game '{}' not supported in ZelGoodieDownloader.", game));
    }
    const std::vector<std::string>& labels = goodieLabels(goodie);
    const QByteArray body = fetchGoodiesList(game, language, abortSignal);

    const auto document = json::parseObject(body);
    if (!document.hasValue()) {
        throw error_handling::TracedError("Unable to serialize goodies details.");
    }
    // A list without "data" is an error, whereas a single item without a link or label is merely
    // skipped in the loop below.
    json::requireField(document.value(), "data", goodiesListContext);
    const Poco::JSON::Array items = json::getArray(document.value().get("data"), "data", goodiesListContext);
    for (const Poco::Dynamic::Var& element : items) {
        const Poco::JSON::Object item = json::getObject(element, "data", json::arrayContext);
        if (!json::hasField(item, "link") || !json::hasField(item, "label")) {
            continue;
        }
        const auto label = json::getField<std::string>(item, "label", json::objectContext);
        // Items of other goodies are passed over before their link is read, so a malformed link
        // there cannot fail this download. When no label matches, nothing is saved and the method
        // returns normally.
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) {
            continue;
        }
        const auto link = json::getField<QString>(item, "link", goodieLinkContext);
        // A throw here ends the loop: if the second of three files fails, the first stays on disk
        // and the third is not tried.
        saveGoodieFile(game, goodie, link, abortSignal);
    }
}

QByteArray GoodieDownloader::fetchGoodiesList(
    const environment::ZelGameId& game, NivLanguage language, const fundamentals::AbortSignal& abortSignal)
{
    const auto& languages = fundamentals::language::languageTable();
    http::HttpRequest request(http::HttpRequest::AuthorizationMode::Header, http::HttpRequest::Priority::High);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http11;
    request.endpoint = m_siteEndpoint;
    request.path = QStringLiteral("api/goodies");
    request.query.replace("lang", languages.at(fundamentals::language::toTableIndex(language)).code());
    request.timeout = listTimeout;
    request.headers.remove("Cookie");

    http::HttpResponse response;
    // Blocks the worker thread until the request ends; the abort signal is handed on so that a
    // shutdown can cut the wait short.
    const auto state = http::synchronous_request::perform(m_httpClientManager, request, response,
        fundamentals::toUnderlying(http::synchronous_request::RetryMode::Standard), abortSignal);
    if (!isSuccessful(state, response)) {
        throw error_handling::TracedError(
            fmt::format("Failed getting goodies details for '{}' game, error code '{}'.", game, response.status));
    }
    return response.body;
}

// The order matters: name and place are checked before the fetch, so a refused link costs no
// request, and the folder is created only after the body has arrived, so a failed download leaves
// no empty folder behind.
void GoodieDownloader::saveGoodieFile(const environment::ZelGameId& game, const environment::ZelGoodieId& goodie,
    const QString& link, const fundamentals::AbortSignal& abortSignal)
{
    logging::logTrace("Downloading goodie directly.");
    const std::string fileName = goodieFileName(link);
    const file_system::Path folder = goodiesFolder(game, goodie);
    const file_system::Path target = folder / fileName;
    // The name is checked above; the joined path must still land in the goodie's own folder.
    if (QFileInfo(cleanAbsolute(target.text())).path() != cleanAbsolute(folder.text())) {
        // The test above asks for the very folder rather than for isWithin, so a target in a
        // subfolder is refused as well.
        throw error_handling::TracedError(
            fmt::format("Refusing to save the goodie file '{}' outside its folder '{}'.", fileName, folder));
    }
    logging::logInformation("'{}' goodie for '{}' game will be saved in '{}'.", fileName, game, target);

    // The whole file is held in memory until it is written.
    const QByteArray body = fetchGoodieFile(link, abortSignal);
    logging::logDebug("'{}' goodie for '{}' game is downloaded, saving to file.", fileName, game);

    if (!file_system::CreateDirectoryForFile(target.text())) {
        throw error_handling::TracedError("There was a failure while saving goodie file.");
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // write leaves an earlier copy of the goodie as it was.
    QSaveFile file(QString::fromStdString(target.text()));
    // The chain stops at the first failure, and a short write counts as one; commit therefore runs
    // only when every byte was accepted.
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
        throw error_handling::TracedError("There was a failure while saving goodie file.");
    }
}

QByteArray GoodieDownloader::fetchGoodieFile(const QString& link, const fundamentals::AbortSignal& abortSignal)
{
    const http::Uri uri(QUrl(link, QUrl::TolerantMode));
    // The link comes from the list and may name another host than the site, and this request
    // carries no authorization, unlike the one for the list.
    http::HttpRequest request(http::HttpRequest::AuthorizationMode::None, http::HttpRequest::Priority::High);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http11;
    request.endpoint = uri.endpoint;
    request.path = uri.path;
    request.query = uri.query;
    request.timeout = fileTimeout;

    http::HttpResponse response;
    const auto state = http::synchronous_request::perform(m_httpClientManager, request, response,
        fundamentals::toUnderlying(http::synchronous_request::RetryMode::Standard), abortSignal);
    if (!isSuccessful(state, response)) {
        throw error_handling::TracedError(
            fmt::format("Failed to download goodie from '{}', error code '{}'.", link, response.status));
    }
    return response.body;
}

void GoodieDownloader::openGoodiesDirectory(const environment::ZelGameId& game, const environment::ZelGoodieId& goodie)
{
    // The two ids are checked separately, not as a pair: a known goodie passes with any known
    // game. Both checks come before a path is built from the ids.
    if (!environment::isKnownGameId(game) || !labelTable().contains(goodie)) {
        logging::logWarning(
            "Refusing to open the goodies folder of the unknown game '{}' or goodie '{}'.", game, goodie);
        return;
    }
    // goodiesRoot and goodiesFolder can throw; catching here keeps the exception out of the Qt
    // code that invoked the slot.
    try {
        const QString root = cleanAbsolute(goodiesRoot().text());
        const file_system::Path folder = goodiesFolder(game, goodie);
        // Only the goodie's folder and its parents up to the goodies root go to the desktop.
        operating_system::openInShell(folder.text(), [this, root](const std::string& path) {
            // A path outside the root yields false without reaching the opener, because the &&
            // stops at isWithin.
            return isWithin(cleanAbsolute(path), root) && m_folderOpener(path);
        });
    } catch (const std::exception& error) {
        logging::logWarning("Failed to open the goodies folder of '{}' for '{}'. {}", goodie, game, error.what());
    }
}

} // namespace zel::launcher_application
