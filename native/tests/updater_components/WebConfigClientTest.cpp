#include "zel/updater_components/WebConfigClient.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/http/Certificates.h"
#include "zel/http/HttpResponse.h"
#include "zel/http/internals/ThreadedHttpClient.h"
#include "zel/json/Stringify.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/updater_components/UpdaterConfiguration.h"
#include "zel/updater_metadata/TextRetrieval.h"
#include "zel/updater_shared/UpdatableComponent.h"

#include "tests/problem_reports/ReportFixtures.h"
#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/http_server/TestCertificates.h"
#include "tests/support/http_server/TestHttpServer.h"
#include "tests/support/manifest_signing/TestSigning.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zel::updater_components {
namespace {

using test_support::ScriptedReply;

const std::string betaPath = "/desktop-zel-updater/7/beta/files-windows.json";
const std::string masterPath = "/desktop-zel-updater/7/master/files-windows.json";
const std::string anySha256 = std::string(64, 'a');

const std::string goodManifest = R"({"version": "4.3.0.1", "forceUpdate": true, "files": [
    {"resource": "ZELupdater.zip", "hash": "00112233445566778899aabbccddeeff", "path": "ZELupdater", "size": 12,
     "sha256": ")"
    + anySha256 + R"("},
    {"resource": "lib.zip", "hash": "ffeeddccbbaa99887766554433221100", "path": "lib/core.so", "size": 4,
     "sha256": ")"
    + anySha256 + R"("}],
    "symlinks": [{"path": "lib/core.so.1", "target": "core.so"}]})";

struct SentReport {
    std::string subtype;
    std::string data;
};

class WebConfigClientTest : public ::testing::Test {
protected:
    WebConfigClientTest()
    {
        problem_reports::testing::setTestReportContext();
        http::loadCertificates(test_support::testAuthorityPath());
    }

    std::shared_ptr<updater_shared::UpdatableComponent> component(const std::string& channel = "beta")
    {
        return std::make_shared<updater_shared::UpdatableComponent>(
            "desktop-zel-updater", "4.2.0.4", channel, "/opt/zel", channel);
    }

    MetadataRetrievalResult retrieve(const std::shared_ptr<updater_shared::UpdatableComponent>& target)
    {
        return client().retrieveManifest(target);
    }

    WebConfigClient client()
    {
        return WebConfigClient(
            m_configuration, sender(), {host(), "files.example"}, [this](const problem_reports::ProblemReport& report) {
                const std::lock_guard lock(m_mutex);
                m_reports.push_back({report.subtype(), json::stringify(*report.toJson().getObject("data"))});
            });
    }

    [[nodiscard]] std::string host() const
    {
        return "localhost:" + std::to_string(m_server.port(test_support::Listener::Https));
    }

    http::RequestSender& sender() { return m_client->senderFor(http::HttpRequest::QueueType::Normal); }

    void serveSigned(const std::string& path, const std::string& manifest)
    {
        m_server.script("GET", path, {ScriptedReply::ok(manifest, "application/json")});
        m_server.script("GET", path + ".sig", {ScriptedReply::ok(test_support::signWithTestKey(manifest))});
    }

    [[nodiscard]] std::vector<SentReport> reports() const
    {
        const std::lock_guard lock(m_mutex);
        return m_reports;
    }

    test_support::LogCapture m_log{logging::defaultLoggerName()};
    test_support::TestHttpServer m_server;
    // A client holds back requests to a server that answered 5xx; a fresh one starts without.
    static std::unique_ptr<http::internals::ThreadedHttpClient> makeClient()
    {
        return std::make_unique<http::internals::ThreadedHttpClient>(fundamentals::processSteadyClock(),
            fundamentals::Optional<std::string>("ZELupdater/4.2"), 0, fundamentals::Optional<http::BytesPerSecond>(),
            fundamentals::processPauseSignal(), fundamentals::Optional<std::string>(), 1);
    }

    std::unique_ptr<http::internals::ThreadedHttpClient> m_client = makeClient();
    commandline::CmdlineOptions m_options;
    UpdaterConfiguration m_configuration{"/tmp/download", "/tmp/prefetch", &m_options};
    mutable std::mutex m_mutex; // guards m_reports
    std::vector<SentReport> m_reports;
};

TEST_F(WebConfigClientTest, aSignedManifestFillsTheComponent)
{
    serveSigned(betaPath, goodManifest);
    const auto target = component();

    ASSERT_EQ(retrieve(target), MetadataRetrievalResult::OK);

    EXPECT_EQ(target->channel, "beta");
    EXPECT_EQ(target->remoteVersion, "4.3.0.1");
    EXPECT_EQ(target->baseUri, "https://files.example");
    EXPECT_TRUE(target->forceUpdate);
    ASSERT_EQ(target->files.size(), 2U);
    EXPECT_EQ(target->files[1]->path, "lib/core.so");
    ASSERT_EQ(target->symlinks.size(), 1U);
    EXPECT_EQ(target->symlinks[0]->target, "core.so");
    EXPECT_EQ(target->signedManifest, goodManifest);
    EXPECT_EQ(target->manifestSignature, test_support::signWithTestKey(goodManifest));
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(m_log.contains("Parsed metadata of 2 files and 1 symbolic links for component 'desktop-zel-updater'. "
                               "Remote version: 4.3.0.1, channel: 'beta'. URI: https://files.example Force update: "
                               "true."));
    for (const auto& request : m_server.requests()) {
        EXPECT_EQ(request.listener, test_support::Listener::Https);
        EXPECT_EQ(request.header("Cache-Control"), "no-cache") << request.path;
    }
}

TEST_F(WebConfigClientTest, aChannelWithoutManifestFallsBackToMasterOnce)
{
    serveSigned(masterPath, goodManifest);
    const auto target = component();

    ASSERT_EQ(retrieve(target), MetadataRetrievalResult::OK);

    EXPECT_EQ(target->channel, "master");
    std::vector<std::string> paths;
    for (const auto& request : m_server.requests()) {
        paths.push_back(request.path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{betaPath, masterPath, masterPath + ".sig"}));
    EXPECT_TRUE(m_log.contains("Failed to retrieve manifest for component 'desktop-zel-updater', using update channel "
                               "'beta'. Using fallback channel: 'master'."));
}

TEST_F(WebConfigClientTest, serverFailuresAreReportedWithTheirBareStatus)
{
    const struct {
        int status;
        MetadataRetrievalResult result;
        const char* statusText;
    } cases[] = {
        {404, MetadataRetrievalResult::OtherError, "404 - Not Found"},
        {500, MetadataRetrievalResult::OtherError, "500 - Internal Server Error"},
        {504, MetadataRetrievalResult::Timeout, "504 - Gateway Timeout"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.status);
        m_server.reset();
        m_reports.clear();
        m_client = makeClient();
        m_server.script("GET", masterPath, {ScriptedReply::ofStatus(row.status, "{}")});
        const auto target = component("master");

        EXPECT_EQ(retrieve(target), row.result);

        EXPECT_EQ(m_server.requests().size(), 1U) << "no fallback from master, no retry of an answer";
        EXPECT_TRUE(m_log.contains(fmt::format(
            "Updater failed downloading manifest desktop-zel-updater/7/master/files-windows.json (response code: {}).",
            row.statusText)));
        ASSERT_EQ(reports().size(), 1U);
        EXPECT_EQ(reports()[0].subtype, "self_update_server_error");
        EXPECT_EQ(reports()[0].data,
            fmt::format(R"({{"destination_path":"https://{}{}","problem_sub_type":"self_update_server_error",)"
                        R"("response_code":"{}"}})",
                host(), masterPath, row.status));
        EXPECT_TRUE(target->files.empty());
    }
}

TEST_F(WebConfigClientTest, noAnswerAtAllIsAnOtherErrorWithAnEmptyCode)
{
    // Nothing listens on port 1: the connection is refused at once.
    const std::string unreachable = "localhost:1";
    const auto target = component("master");

    // The waits between attempts pass on this clock, not on the wall clock.
    test_support::FakeSteadyClock clock;
    clock.setStepPerRead(std::chrono::milliseconds(500));

    EXPECT_EQ(WebConfigClient(
                  m_configuration, sender(), {unreachable, "files.example"},
                  [this](const problem_reports::ProblemReport& report) {
                      m_reports.push_back({report.subtype(), json::stringify(*report.toJson().getObject("data"))});
                  },
                  clock)
                  .retrieveManifest(target),
        MetadataRetrievalResult::OtherError);
    EXPECT_TRUE(m_log.contains("(response code: <NULL>)."));
    ASSERT_EQ(m_reports.size(), 1U);
    EXPECT_TRUE(m_reports[0].data.find(R"("response_code":"")") != std::string::npos) << m_reports[0].data;
}

TEST_F(WebConfigClientTest, aManifestWithoutAValidSignatureIsNotParsed)
{
    const struct {
        const char* name;
        std::vector<ScriptedReply> signature;
        const char* logged; // the signature check's own error, when it has one
    } cases[] = {
        {"missing", {ScriptedReply::ofStatus(404)}, "metadata retrieval result OtherError."},
        {"foreign key", {ScriptedReply::ok(test_support::signWithForeignKey(goodManifest))}, nullptr},
        {"other bytes", {ScriptedReply::ok(test_support::signWithTestKey(goodManifest + " "))}, nullptr},
        {"not base64", {ScriptedReply::ok("c2ln*bmF0dXJl")}, "contains non-Base-64 encoded characters."},
        {"redirected to http", {ScriptedReply::redirect("")}, "metadata retrieval result OtherError."},
        {"64 KiB of Base-64", {ScriptedReply::ok(std::string(64 * 1024, 'A'))},
            "metadata retrieval result OtherError."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        m_server.reset();
        m_reports.clear();
        m_server.script("GET", masterPath, {ScriptedReply::ok(goodManifest)});
        std::vector<ScriptedReply> signature = row.signature;
        if (signature[0].status == 302) {
            m_server.script("GET", "/plain.sig", {ScriptedReply::ok(test_support::signWithTestKey(goodManifest))});
            signature[0]
                = ScriptedReply::redirect(m_server.url(test_support::Listener::Http, "/plain.sig", "localhost"));
        }
        m_server.script("GET", masterPath + ".sig", signature);
        const test_support::LogCapture log{logging::defaultLoggerName()};
        const auto target = component("master");

        EXPECT_EQ(retrieve(target), MetadataRetrievalResult::InvalidManifestSignature);

        EXPECT_TRUE(target->files.empty());
        EXPECT_TRUE(target->remoteVersion.empty());
        EXPECT_TRUE(target->signedManifest.empty());
        EXPECT_TRUE(m_server.requestsTo("/plain.sig").empty());
        EXPECT_TRUE(
            log.contains("The self-update manifest signature for the component 'desktop-zel-updater' is not valid."));
        EXPECT_EQ(log.contains("Failed to verify manifest signature. "), row.logged != nullptr);
        if (row.logged != nullptr) {
            EXPECT_TRUE(log.contains(row.logged));
        }
        ASSERT_EQ(reports().size(), 1U);
        EXPECT_EQ(reports()[0].subtype, "invalid_self_update_manifest_signature");
        EXPECT_EQ(reports()[0].data,
            R"({"context":"desktop-zel-updater/7/master/files-windows.json.sig",)"
            R"("problem_sub_type":"invalid_self_update_manifest_signature"})");
    }
}

TEST_F(WebConfigClientTest, aManifestRedirectedToPlainHttpIsRefused)
{
    serveSigned("/moved.json", goodManifest);
    m_server.script("GET", masterPath,
        {ScriptedReply::redirect(m_server.url(test_support::Listener::Http, "/moved.json", "localhost"))});
    const auto target = component("master");

    EXPECT_EQ(retrieve(target), MetadataRetrievalResult::OtherError);
    EXPECT_TRUE(m_server.requestsTo("/moved.json").empty());
    ASSERT_EQ(reports().size(), 1U);
    EXPECT_EQ(reports()[0].subtype, "self_update_server_error");
}

TEST_F(WebConfigClientTest, aSignedManifestThatDoesNotParseIsReportedWithItsText)
{
    const std::string broken = R"({"version": "5", "files": [{"resource": "a", "hash": 5}]})";
    serveSigned(masterPath, broken);
    const auto target = component("master");

    EXPECT_EQ(retrieve(target), MetadataRetrievalResult::ParsingError);

    EXPECT_EQ(target->remoteVersion, "5") << "what was read before the failure stays";
    EXPECT_TRUE(m_log.contains("Updater failed parsing metadata for manifest desktop-zel-updater/7/master/"
                               "files-windows.json.\n"));
    ASSERT_EQ(reports().size(), 1U);
    EXPECT_EQ(reports()[0].subtype, "self_update_parsing_error");
    EXPECT_EQ(reports()[0].data,
        R"({"context":"{\"version\": \"5\", \"files\": [{\"resource\": \"a\", \"hash\": 5}]}",)"
        R"("destination_path":"desktop-zel-updater/7/master/files-windows.json",)"
        R"("problem_sub_type":"self_update_parsing_error"})");
}

TEST_F(WebConfigClientTest, textRetrievalKeepsTheBodyOfAnyAnswerButA504OrOneTooLarge)
{
    m_server.script("GET", "/ok", {ScriptedReply::ok("fine")});
    m_server.script("GET", "/missing", {ScriptedReply::ofStatus(404, "nothing here")});
    m_server.script("GET", "/late", {ScriptedReply::ofStatus(504, "gateway")});
    const struct {
        const char* path;
        std::size_t maximumBodySize;
        MetadataRetrievalResult result;
        const char* body;
    } cases[] = {
        {"/ok", 4, MetadataRetrievalResult::OK, "fine"},
        {"/missing", 64, MetadataRetrievalResult::OtherError, "nothing here"},
        {"/late", 64, MetadataRetrievalResult::Timeout, "untouched"},
        {"/ok", 3, MetadataRetrievalResult::OtherError, "untouched"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path);
        std::string body = "untouched";
        http::HttpResponse response;
        m_client = makeClient();
        EXPECT_EQ(updater_metadata::retrieveText(sender(), "https://" + host() + row.path, body, response, 2,
                      std::chrono::seconds(15), row.maximumBodySize, fundamentals::processSteadyClock()),
            row.result);
        EXPECT_EQ(body, row.body);
    }
    EXPECT_TRUE(
        m_log.contains("The reply from 'https://" + host() + "/ok' holds 4 bytes, more than the 3 bytes accepted."));
}

} // namespace
} // namespace zel::updater_components
