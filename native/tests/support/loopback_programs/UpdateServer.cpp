/*
 * Turns a map of file paths and contents into scripted replies on a test HTTP server: a ZIP per
 * file, a JSON manifest with digests and sizes, the manifest's signature, and an empty answer at
 * the base address. One call to publish sets up all of them, using the same path helpers that
 * tests can call to script another answer. The object keeps no published versions itself; the
 * replies live in the server.
 */
#include "tests/support/loopback_programs/UpdateServer.h"

#include "tests/support/common/ZipArchive.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/manifest_signing/TestSigning.h"

#include <QtCore/QByteArray>
#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <filesystem>
#include <utility>

namespace zel::test_support {
namespace {

std::string hexDigest(const std::string& contents, QCryptographicHash::Algorithm algorithm)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(contents), algorithm).toHex().toStdString();
}

std::string filesFolder(const std::string& componentId, const std::string& version)
{
    return "/files/" + componentId + "/" + version;
}

} // namespace

std::string md5Hex(const std::string& contents)
{
    return hexDigest(contents, QCryptographicHash::Md5);
}

std::string sha256Hex(const std::string& contents)
{
    return hexDigest(contents, QCryptographicHash::Sha256);
}

UpdateServer::UpdateServer(TestHttpServer& server, std::string channel)
    : m_server(server)
    , m_channel(std::move(channel))
{
}

std::string UpdateServer::publish(const std::string& componentId, const std::string& version,
    const ComponentFiles& files, const PublishOptions& options)
{
    QJsonArray entries;
    for (const auto& [path, contents] : files) {
        const bool wrong = options.wrongSha256.contains(path);
        // Both entries of a file come from here, so a second one differs from the first in "path"
        // alone; "resource" keeps the real path, and both name the same archive.
        const auto entry = [&](const std::string& written) {
            // Digests and size describe the unpacked contents, not the ZIP. The appended "?"
            // changes the SHA-256 while MD5 and size still match.
            return QJsonObject{
                {QStringLiteral("resource"), QString::fromStdString(path + ".zip")},
                {QStringLiteral("path"), QString::fromStdString(written)},
                {QStringLiteral("hash"), QString::fromStdString(md5Hex(contents))},
                {QStringLiteral("sha256"), QString::fromStdString(sha256Hex(wrong ? contents + "?" : contents))},
                {QStringLiteral("size"), static_cast<qint64>(contents.size())},
            };
        };
        entries.append(entry(options.writtenPaths.contains(path) ? options.writtenPaths.at(path) : path));
        if (options.secondEntries.contains(path)) {
            entries.append(entry(options.secondEntries.at(path)));
        }
        // The ZIP entry carries the bare file name: "gui/index.html" is packed as "index.html".
        const std::string name = std::filesystem::path(path).filename().string();
        m_server.script("GET", archivePath(componentId, version, path),
            {ScriptedReply::ok(zipOf({{name, contents}}), "application/zip")});
    }
    const std::string base = filesFolder(componentId, version);
    const QJsonObject manifestObject{
        {QStringLiteral("version"), QString::fromStdString(version)},
        {QStringLiteral("baseURI"), QString::fromStdString(m_server.url(Listener::Https, base, "localhost"))},
        {QStringLiteral("files"), entries},
    };
    // Signed and served from this one string, because a signature holds only for the exact bytes;
    // formatting the JSON a second time could break the match.
    const std::string manifest = QJsonDocument(manifestObject).toJson(QJsonDocument::Indented).toStdString();
    m_server.script("GET", manifestPath(componentId), {ScriptedReply::ok(manifest, "application/json")});
    m_server.script("GET", manifestPath(componentId) + ".sig", {ScriptedReply::ok(signWithTestKey(manifest))});
    // The downloader asks the base address where its files are, following redirects.
    m_server.script("HEAD", base, {ScriptedReply::ok("")});
    return manifest;
}

std::string UpdateServer::manifestPath(const std::string& componentId) const
{
    return "/" + componentId + "/7/" + m_channel + "/files-windows.json";
}

std::string UpdateServer::archivePath(
    const std::string& componentId, const std::string& version, const std::string& filePath)
{
    // Equals the path of "baseURI" plus "/" and "resource", for example
    // "/files/a/1.0/gui/index.html.zip".
    return filesFolder(componentId, version) + "/" + filePath + ".zip";
}

} // namespace zel::test_support
