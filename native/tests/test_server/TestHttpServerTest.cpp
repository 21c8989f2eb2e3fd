/*
 * Drives a TestHttpServer over real connections and compares what a client received with what the
 * server recorded. A test usually scripts a path or installs a reply function, then sends requests
 * through get or fetch, and last reads the recorded requests. The replies of a script are used up
 * in turn, so the number and order of requests decide what each one gets. Two tests stand apart
 * from the fixture: one checks the process's proxy settings, the other which sockets a started
 * program would inherit.
 */
#include "tests/support/http_server/TestHttpServer.h"

#include "QtFetch.h"
#include "tests/support/http_server/TestCertificates.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include <fcntl.h>

namespace zel::test_support {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so scripts and recorded requests do not carry
// over from one test to the next.
class TestHttpServerTest : public ::testing::Test {
protected:
    QtReply get(const std::string& url, std::vector<std::pair<QByteArray, QByteArray>> headers = {})
    {
        return fetch(manager, {url, "GET", {}, std::move(headers), {}});
    }

    TestHttpServer server;
    QNetworkAccessManager manager; // goes first, so its connections close before the server stops
};

TEST_F(TestHttpServerTest, fetchesABodyOverHttpsTrustingTheTestAuthority)
{
    server.script("GET", "/hello", {ScriptedReply::ok("Hello, world")});

    const QtReply reply = get(server.httpsUrl("/hello?lang=en&name=a%20b"), {{"X-First", "1"}, {"X-Second", "2"}});

    EXPECT_EQ(reply.error, QNetworkReply::NoError);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "Hello, world");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests[0];
    EXPECT_EQ(request.listener, Listener::Https);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/hello");
    EXPECT_EQ(request.query, "lang=en&name=a%20b");
    EXPECT_EQ(request.queryItem("name"), "a b");
    EXPECT_EQ(request.header("host"), "127.0.0.1:" + std::to_string(server.port(Listener::Https)));
    const auto position = [&](const std::string& name) {
        return std::find_if(
            request.headers.begin(), request.headers.end(), [&](const auto& header) { return header.first == name; });
    };
    ASSERT_NE(position("X-Second"), request.headers.end());
    // A missing X-First would give end(), which is not less than the position of X-Second, so its
    // absence fails here too.
    EXPECT_LT(position("X-First"), position("X-Second"));
}

TEST_F(TestHttpServerTest, handshakeFailsWhenTrustingOnlyTheForeignAuthority)
{
    server.script("GET", "/hello", {ScriptedReply::ok("Hello")});

    const QtReply reply = fetch(manager, {server.httpsUrl("/hello"), "GET", {}, {}, foreignAuthorityPath()});

    EXPECT_EQ(reply.error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(reply.body.isEmpty());
    // The handshake comes before any HTTP, so a client that refuses the certificate leaves nothing
    // to record.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TestHttpServerTest, pocoClientTrustingTheTestAuthorityReadsOverHttps)
{
    server.script("GET", "/hello", {ScriptedReply::ok("Hello")});
    // The Ptr takes over the new context. VERIFY_RELAXED still checks the server's certificate, so
    // the read depends on the authority given here.
    Poco::Net::Context::Ptr context = new Poco::Net::Context(
        Poco::Net::Context::TLS_CLIENT_USE, testAuthorityPath(), Poco::Net::Context::VERIFY_RELAXED);
    Poco::Net::HTTPSClientSession session("localhost", server.port(Listener::Https), context);

    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/hello");
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::string body;
    Poco::StreamCopier::copyToString(session.receiveResponse(response), body);

    EXPECT_EQ(response.getStatus(), 200);
    EXPECT_EQ(body, "Hello");
}

TEST_F(TestHttpServerTest, readsAScriptedThrottlingAnswerWithItsRetryAfter)
{
    const std::string date = httpDate(std::chrono::system_clock::time_point(784111777s));
    EXPECT_EQ(date, "Sun, 06 Nov 1994 08:49:37 GMT");
    int route = 0;
    for (const int status : {429, 503, 529}) {
        // With three statuses and three header values there are nine cases; the last value is
        // neither seconds nor a date and must still arrive unchanged.
        for (const std::string& retryAfter : {std::string("120"), date, std::string("soon, maybe")}) {
            SCOPED_TRACE(std::to_string(status) + " with " + retryAfter);
            // Each case has a path of its own, /limited/1 to /limited/9, so a reply left over from
            // one case cannot answer the next.
            const std::string path = "/limited/" + std::to_string(++route);
            server.script("GET", path,
                {ScriptedReply::ofStatus(status).withHeader("Retry-After", retryAfter), ScriptedReply::ok("done")});

            const QtReply throttled = get(server.httpsUrl(path));
            const QtReply next = get(server.httpsUrl(path));

            EXPECT_EQ(throttled.status, status);
            EXPECT_EQ(throttled.header("Retry-After").toStdString(), retryAfter);
            EXPECT_EQ(next.status, 200);
            EXPECT_EQ(next.body, "done");
        }
    }
}

TEST_F(TestHttpServerTest, scriptedRepliesComeInTurnAndTheLastRepeats)
{
    server.script("GET", "/me", {ScriptedReply::ofStatus(401), ScriptedReply::ofStatus(401), ScriptedReply::ok("me")});

    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i) {
        statuses.push_back(get(server.httpUrl("/me")).status);
    }

    // Four requests meet three replies: the first two take the 401s, the third takes the 200, and
    // the fourth gets that last one again.
    EXPECT_EQ(statuses, (std::vector<int>{401, 401, 200, 200}));
    EXPECT_EQ(server.requestsTo("/me").size(), 4u);
}

TEST_F(TestHttpServerTest, aReplyFunctionAnswersByTheFormItReceives)
{
    std::atomic<int> polls = 0;
    server.handle("POST", "/token", [&polls](const RecordedRequest& request) {
        if (request.formField("grant_type") == "refresh_token") {
            return ScriptedReply::ok(
                R"({"access_token":")" + request.formField("refresh_token").value_or("") + "\"}", "application/json");
        }
        // The && counts device_code requests alone: polls becomes 1 and 2 for the two pending
        // answers and 3 for the request that falls through to the 200 below. The refresh request
        // has returned earlier and does not count.
        if (request.formField("grant_type") == "device_code" && ++polls < 3) {
            return ScriptedReply::ofStatus(400, R"({"error":"authorization_pending"})");
        }
        return ScriptedReply::ofStatus(request.formField("grant_type") ? 200 : 400);
    });
    const auto post = [&](QByteArray form) {
        return fetch(manager,
            {server.httpsUrl("/token"), "POST", std::move(form),
                {{"Content-Type", "application/x-www-form-urlencoded"}}, {}});
    };

    const QtReply refreshed = post("grant_type=refresh_token&refresh_token=a%2Bb+c");
    // Braced initialisers are evaluated from left to right, so the three posts are sent in the
    // order of the expected statuses.
    const std::vector<int> devicePolls = {post("grant_type=device_code").status, post("grant_type=device_code").status,
        post("grant_type=device_code").status};

    EXPECT_EQ(refreshed.status, 200);
    // formField decodes the value: %2B becomes a plus sign and the bare plus a space, so a%2Bb+c
    // comes back as "a+b c", while the recorded body below keeps the encoded text.
    EXPECT_EQ(refreshed.body, R"({"access_token":"a+b c"})");
    EXPECT_EQ(devicePolls, (std::vector<int>{400, 400, 200}));
    const auto requests = server.requestsTo("/token");
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].body, "grant_type=refresh_token&refresh_token=a%2Bb+c");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(TestHttpServerTest, anUnroutedRequestIsAnsweredWith404AndRecorded)
{
    const QtReply reply = get(server.httpUrl("/nowhere?x=1"));

    EXPECT_EQ(reply.status, 404);
    // fetch has returned, so the request must already be recorded and a wait of 0 ms is enough.
    // The wait for a second one must run out, as nothing else was sent.
    ASSERT_TRUE(server.waitForRequests(1, 0ms));
    EXPECT_EQ(server.requests()[0].path, "/nowhere");
    EXPECT_FALSE(server.waitForRequests(2, 10ms));
}

TEST_F(TestHttpServerTest, redirectsLeadWhereTheyAreScripted)
{
    server.script("GET", "/target", {ScriptedReply::ok("arrived")});
    struct Case {
        const char* name;
        Listener start;
        // Receives the path of the case, which is known only in the loop below; the looping case
        // returns it as its own target.
        std::function<std::string(const std::string& path)> location;
        QNetworkReply::NetworkError error;
        std::string finalUrl; // empty when the reply fails
    };
    const std::vector<Case> cases = {
        {"another path", Listener::Https, [](const std::string&) { return std::string("/target"); },
            QNetworkReply::NoError, server.httpsUrl("/target")},
        {"the other listener", Listener::Http, [&](const std::string&) { return server.httpsUrl("/target"); },
            QNetworkReply::NoError, server.httpsUrl("/target")},
        {"127.0.0.1 to localhost", Listener::Https,
            [&](const std::string&) { return server.url(Listener::Https, "/target", "localhost"); },
            QNetworkReply::NoError, server.url(Listener::Https, "/target", "localhost")},
        {"https to http", Listener::Https, [&](const std::string&) { return server.httpUrl("/target"); },
            QNetworkReply::InsecureRedirectError, ""},
        {"a loop", Listener::Https, [](const std::string& path) { return path; }, QNetworkReply::TooManyRedirectsError,
            ""},
    };
    int route = 0;
    for (const Case& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        const std::string path = "/from/" + std::to_string(++route);
        // A single scripted reply repeats, which keeps the loop case going: each request to its
        // path is sent back to the same path.
        server.script("GET", path, {ScriptedReply::redirect(scenario.location(path))});
        // The requests to /target add up over the cases, so a failing redirect is judged by the
        // count not growing rather than by zero.
        const std::size_t before = server.requestsTo("/target").size();

        const QtReply reply = get(server.url(scenario.start, path));

        EXPECT_EQ(reply.error, scenario.error);
        if (scenario.finalUrl.empty()) {
            EXPECT_EQ(server.requestsTo("/target").size(), before);
        } else {
            EXPECT_EQ(reply.body, "arrived");
            EXPECT_EQ(reply.url.toString().toStdString(), scenario.finalUrl);
        }
    }
    // The loop answers the first request and the ten redirected ones alike. (Qt at times sends one
    // of them again on a new connection, so there may be more.)
    EXPECT_GE(server.requestsTo("/from/" + std::to_string(route)).size(), 11u);
    const auto atLocalhost = server.requestsTo("/target");
    EXPECT_TRUE(std::any_of(atLocalhost.begin(), atLocalhost.end(), [&](const RecordedRequest& request) {
        return request.header("Host") == "localhost:" + std::to_string(server.port(Listener::Https));
    }));
}

TEST_F(TestHttpServerTest, anETagResourceAnswers304WhenTheTagMatches)
{
    server.handle("GET", "/config", answerWithETag("\"v2\"", "settings"));

    const QtReply first = get(server.httpsUrl("/config"));
    const QtReply matching = get(server.httpsUrl("/config"), {{"If-None-Match", "\"v2\""}});
    const QtReply stale = get(server.httpsUrl("/config"), {{"If-None-Match", "\"v1\""}});

    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.header("ETag"), "\"v2\"");
    EXPECT_EQ(first.body, "settings");
    EXPECT_EQ(matching.status, 304);
    EXPECT_TRUE(matching.body.isEmpty());
    EXPECT_EQ(stale.status, 200);
    EXPECT_EQ(stale.body, "settings");
}

TEST_F(TestHttpServerTest, headIsAnsweredLikeGetWithoutTheBody)
{
    // The script names GET only, yet the HEAD request is answered from it; Content-Length still
    // gives the 5 bytes that a GET would return.
    server.script("GET", "/file", {ScriptedReply::ok("12345")});

    const QtReply reply = fetch(manager, {server.httpsUrl("/file"), "HEAD", {}, {}, {}});

    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Length"), "5");
    EXPECT_TRUE(reply.body.isEmpty());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "HEAD");
}

TEST_F(TestHttpServerTest, aGzipBodyArrivesDecodedAtQt)
{
    const std::string text(2000, 'z');
    server.script("GET", "/packed", {ScriptedReply::ok(text).withGzip()});

    // Qt unpacks gzip by itself only while the caller sets no Accept-Encoding, so this request
    // goes without headers of its own.
    const QtReply reply = get(server.httpsUrl("/packed"));

    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body.toStdString(), text);
}

TEST(TestMainTest, noProxyIsUsed)
{
    // A proxy could come between the clients and the local server. A variable set to an empty
    // value fails as well, since getenv returns null only for an unset one.
    EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
    EXPECT_EQ(std::getenv("https_proxy"), nullptr);
    EXPECT_EQ(std::getenv("HTTP_PROXY"), nullptr);
}

// Two test runs on one machine must never share a server: a second listener on a port in use fails
// at once instead of taking half of the first one's connections.
TEST_F(TestHttpServerTest, aSecondServerOnAPortInUseFailsAndTheFirstKeepsEveryRequest)
{
    server.script("GET", "/mine", {ScriptedReply::ok("first")});

    EXPECT_THROW(TestHttpServer second(server.port(Listener::Https)), std::runtime_error);

    for (int round = 0; round < 8; ++round) {
        EXPECT_EQ(get(server.httpsUrl("/mine")).body, "first");
    }
    EXPECT_EQ(server.requestsTo("/mine").size(), 8u);
}

// The descriptors of sockets that a started program would inherit.
std::set<std::string> inheritableSockets()
{
    // Keyed by the link's target, which names the socket, so two descriptors of one socket count
    // once.
    std::set<std::string> sockets;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        const int descriptor = std::stoi(entry.path().filename().string());
        // If the descriptor is gone by now, fcntl returns -1, which has the FD_CLOEXEC bit set, so
        // it is left out. A link that cannot be read is left out through error.
        if (!error && target.starts_with("socket:") && (::fcntl(descriptor, F_GETFD) & FD_CLOEXEC) == 0) {
            sockets.insert(target);
        }
    }
    return sockets;
}

TEST(TestHttpServerListeners, areClosedOnExecSoThatNoStartedProgramKeepsThePort)
{
    // Sockets opened earlier in the process may be inheritable, so the test compares with this set
    // instead of expecting an empty one.
    const std::set<std::string> before = inheritableSockets();
    const TestHttpServer server;

    EXPECT_EQ(inheritableSockets(), before);
}

} // namespace
} // namespace zel::test_support
