#pragma once

// Component versions served as the update service serves them, on a TestHttpServer: per component
// a signed manifest at "/<component id>/7/<channel>/files-windows.json" (the signature at the same
// path with ".sig" appended) and one ZIP archive of one entry per file under the base address the
// manifest names. Link zel_test_loopback_programs.
//
//     TestHttpServer server;
//     const ScopedEnvironmentVariable route = routeLoopbackProgramsTo(server);
//     UpdateServer updates(server);
//     updates.publish("desktop-zel-launcher", "2.0.0.0", {{"ZELlauncher", launcherB}, {"gui/index.html", page}});

#include <map>
#include <set>
#include <string>

namespace zel::test_support {

class TestHttpServer;

// The files of a component version by their path in the install folder ("gui/index.html").
using ComponentFiles = std::map<std::string, std::string>;

struct PublishOptions {
    // Files whose "sha256" in the manifest is the digest of other bytes; their "hash" (MD5) is right.
    std::set<std::string> wrongSha256{};
    // The "path" that the manifest writes for a file, where it is not its path in the install folder
    // ("gui\\index.html" for "gui/index.html"); its archive is served where it would be anyway.
    std::map<std::string, std::string> writtenPaths{};
    // A further entry for a file, its "path" written so: one file named twice ("gui\\index.html"
    // beside "gui/index.html").
    std::map<std::string, std::string> secondEntries{};
};

class UpdateServer {
public:
    // Serves on the server's HTTPS listener, addressed as "localhost", the name its certificate
    // carries. The server must outlive this object.
    explicit UpdateServer(TestHttpServer& server, std::string channel = "master");

    // Serves the version of the component in place of any earlier one and answers the manifest text.
    std::string publish(const std::string& componentId, const std::string& version, const ComponentFiles& files,
        const PublishOptions& options = {});

    // The request path of the component's manifest.
    [[nodiscard]] std::string manifestPath(const std::string& componentId) const;
    // The request path of a file's archive, for scripting other answers to it.
    [[nodiscard]] static std::string archivePath(
        const std::string& componentId, const std::string& version, const std::string& filePath);

private:
    TestHttpServer& m_server;
    std::string m_channel;
};

// The lowercase hexadecimal digests that manifests carry.
[[nodiscard]] std::string md5Hex(const std::string& contents);
[[nodiscard]] std::string sha256Hex(const std::string& contents);

} // namespace zel::test_support
