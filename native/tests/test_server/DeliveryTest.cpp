// How scripted replies are put on the wire: read byte for byte by a raw client.

#include "tests/support/http_server/TestHttpServer.h"

#include "QtFetch.h"
#include "RawExchange.h"

#include <QtNetwork/QNetworkAccessManager>

#include <Poco/InflatingStream.h>
#include <Poco/Net/NetException.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <sstream>

namespace zel::test_support {
namespace {

using namespace std::chrono_literals;

class DeliveryTest : public ::testing::Test {
protected:
    // Asks over a connection the client would keep open: only the server can end it.
    RawAnswer ask(const std::string& path, const std::string& method = "GET")
    {
        return exchangeRaw(server.port(Listener::Http), method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }

    TestHttpServer server;
};

bool hasHeader(const RawAnswer& answer, const std::string& line)
{
    return (answer.head + "\r\n").find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST_F(DeliveryTest, aFaultyLengthOrCutBodyIsSentAsScriptedAndTheConnectionCloses)
{
    const std::string digits = "0123456789";
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::string lengthHeader;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"longer length", ScriptedReply::ok(digits).withContentLength(100), "Content-Length: 100", digits},
        {"shorter length", ScriptedReply::ok(digits).withContentLength(3), "Content-Length: 3", digits},
        {"cut in the body", ScriptedReply::ok(digits).withCloseAfterBodyBytes(4), "Content-Length: 10", "0123"},
        {"cut chunked body",
            ScriptedReply::ok(digits).withChunkedEncoding().withChunks(4, 0ms).withCloseAfterBodyBytes(6),
            "Transfer-Encoding: chunked", "4\r\n0123\r\n2\r\n45\r\n"},
    };
    int route = 0;
    for (const Case& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        const std::string path = "/faulty/" + std::to_string(++route);
        server.script("GET", path, {scenario.reply});

        const RawAnswer answer = ask(path);

        EXPECT_TRUE(answer.closed);
        EXPECT_EQ(answer.head.substr(0, 15), "HTTP/1.1 200 OK");
        EXPECT_TRUE(hasHeader(answer, scenario.lengthHeader)) << answer.head;
        EXPECT_TRUE(hasHeader(answer, "Connection: close")) << answer.head;
        EXPECT_EQ(answer.body, scenario.body);
    }
}

TEST_F(DeliveryTest, aChunkedBodyIsFramedInTheScriptedPieces)
{
    server.script("GET", "/chunked", {ScriptedReply::ok("0123456789").withChunkedEncoding().withChunks(4, 0ms)});

    const RawAnswer answer = exchangeRaw(
        server.port(Listener::Http), "GET /chunked HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");

    EXPECT_TRUE(hasHeader(answer, "Transfer-Encoding: chunked")) << answer.head;
    EXPECT_EQ(answer.head.find("Content-Length"), std::string::npos);
    EXPECT_EQ(answer.body, "4\r\n0123\r\n4\r\n4567\r\n2\r\n89\r\n0\r\n\r\n");
}

TEST_F(DeliveryTest, aConnectionServesRequestsUntilTheClientAsksToClose)
{
    server.script("GET", "/a", {ScriptedReply::ok("first")});
    server.script("GET", "/b", {ScriptedReply::ok("second")});

    const RawAnswer answer = exchangeRaw(server.port(Listener::Http),
        "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        "GET /b HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");

    EXPECT_TRUE(answer.closed);
    EXPECT_TRUE(hasHeader(answer, "Connection: keep-alive"));
    EXPECT_NE(answer.body.find("first"), std::string::npos);
    EXPECT_NE(answer.body.find("Connection: close\r\n\r\nsecond"), std::string::npos) << answer.body;
}

TEST_F(DeliveryTest, aGzipBodyIsCompressedOnTheWire)
{
    const std::string text(4000, 'a');
    server.script("GET", "/packed", {ScriptedReply::ok(text).withGzip()});

    const RawAnswer answer = exchangeRaw(
        server.port(Listener::Http), "GET /packed HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");

    EXPECT_TRUE(hasHeader(answer, "Content-Encoding: gzip"));
    EXPECT_TRUE(hasHeader(answer, "Content-Length: " + std::to_string(answer.body.size())));
    EXPECT_LT(answer.body.size(), text.size());
    std::istringstream compressed(answer.body);
    Poco::InflatingInputStream inflating(compressed, Poco::InflatingStreamBuf::STREAM_GZIP);
    std::string inflated;
    Poco::StreamCopier::copyToString(inflating, inflated);
    EXPECT_EQ(inflated, text);
}

TEST_F(DeliveryTest, delaysHoldBackTheHeadersAndEachLaterPiece)
{
    server.script("GET", "/slow", {ScriptedReply::ok("abcdef").withDelayBeforeHeaders(200ms).withChunks(2, 100ms)});
    const auto start = std::chrono::steady_clock::now();

    const RawAnswer answer = exchangeRaw(
        server.port(Listener::Http), "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");

    EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
    EXPECT_EQ(answer.body, "abcdef");
    EXPECT_TRUE(hasHeader(answer, "Content-Length: 6"));
}

TEST_F(DeliveryTest, stoppingCutsAScriptedDelayShort)
{
    server.script("GET", "/never", {ScriptedReply::ok("late").withDelayBeforeHeaders(60s)});
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", server.port(Listener::Http)));
    socket.setReceiveTimeout(Poco::Timespan(10, 0));
    const std::string request = "GET /never HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    socket.sendBytes(request.data(), static_cast<int>(request.size()));
    ASSERT_TRUE(server.waitForRequests(1));
    const auto start = std::chrono::steady_clock::now();

    server.stop();

    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    char buffer[64];
    int received = -1;
    try {
        received = socket.receiveBytes(buffer, sizeof buffer);
    } catch (const Poco::Net::ConnectionResetException&) {
        received = 0;
    }
    EXPECT_EQ(received, 0);
}

TEST_F(DeliveryTest, qtSeesACutBodyAsAFailure)
{
    server.script("GET", "/cut", {ScriptedReply::ok(std::string(1000, 'x')).withCloseAfterBodyBytes(100)});
    QNetworkAccessManager manager;

    const QtReply reply = fetch(manager, {server.httpsUrl("/cut"), "GET", {}, {}, {}});

    EXPECT_FALSE(reply.timedOut);
    EXPECT_EQ(reply.error, QNetworkReply::RemoteHostClosedError);
}

} // namespace
} // namespace zel::test_support
