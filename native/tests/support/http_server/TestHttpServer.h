#pragma once

// A real HTTP/1.1 server on 127.0.0.1 for tests that need a peer: one plain and one TLS listener
// (certificate from TestCertificates.h, valid for "localhost" and 127.0.0.1), each on a port the
// system picks, served on the server's own threads inside the test process.
//
//     TestHttpServer server;
//     server.script("GET", "/config", {ScriptedReply::ofStatus(429).withHeader("Retry-After", "120"),
//                                      ScriptedReply::ok(R"({"a":1})", "application/json")});
//     server.handle("POST", "/token", [](const RecordedRequest& request) {
//         return request.formField("grant_type") == "refresh_token" ? ScriptedReply::ok("{}")
//                                                                   : ScriptedReply::ofStatus(400);
//     });
//     ... the client fetches server.httpsUrl("/config?x=1") twice ...
//     ASSERT_TRUE(server.waitForRequests(2));
//     EXPECT_EQ(server.requestsTo("/config")[0].query, "x=1");
//
// Every request is recorded, also the ones no route answers (those get 404). The server stops in its
// destructor; a scripted delay does not hold the stop up.

#include "tests/support/common/Waiting.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::test_support {

namespace internals {
struct TestHttpServerState;
}

enum class Listener { Http, Https };

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as it arrived.
struct RecordedRequest {
    Listener listener = Listener::Http;
    std::string method;
    std::string path; // as sent, still percent-encoded
    std::string query; // as sent, without the "?"; empty when there was none
    HeaderList headers; // in the order received, names as the client wrote them
    std::string body; // as received (not decoded)
    std::chrono::steady_clock::time_point receivedAt;
    std::string clientAddress; // "127.0.0.1:<port>": equal for requests on one connection

    // The first header of the name, compared without letter case.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    // A decoded field of an "application/x-www-form-urlencoded" body; a decoded item of the query.
    [[nodiscard]] std::optional<std::string> formField(std::string_view name) const;
    [[nodiscard]] std::optional<std::string> queryItem(std::string_view name) const;
};

// One answer and how it is put on the wire. Built with the factories and the `with...` setters:
//     ScriptedReply::ok("body").withDelayBeforeHeaders(50ms).withChunks(4, 10ms)
// The server adds "Content-Length" (or "Transfer-Encoding"), "Content-Encoding" for gzip and
// "Connection"; a 1xx, 204 or 304 answer goes without body and length.
struct ScriptedReply {
    int status = 200;
    std::string reason; // empty: the usual phrase of the status
    HeaderList headers; // sent in this order, before the ones the server adds
    std::string body; // the content; withGzip() compresses it on the wire

    std::chrono::milliseconds delayBeforeHeaders{0};
    std::size_t chunkSize = 0; // 0: the body in one write
    std::chrono::milliseconds delayBetweenChunks{0};
    bool chunkedEncoding = false; // "Transfer-Encoding: chunked" in place of "Content-Length"
    bool gzip = false; // body sent gzip-compressed with "Content-Encoding: gzip"
    std::optional<std::size_t> contentLength; // a declared length other than the body's
    std::optional<std::size_t> closeAfterBodyBytes; // the connection closes after this much body

    static ScriptedReply ok(std::string body, std::string contentType = "text/plain");
    static ScriptedReply ofStatus(int status, std::string body = {});
    // 301, 302, 303, 307 or 308 to the location (a path on the same listener, or a whole URL).
    static ScriptedReply redirect(std::string location, int status = 302);

    ScriptedReply& withHeader(std::string name, std::string value);
    ScriptedReply& withReason(std::string text);
    ScriptedReply& withDelayBeforeHeaders(std::chrono::milliseconds delay);
    // The body in pieces of `size` bytes with the delay between two pieces.
    ScriptedReply& withChunks(std::size_t size, std::chrono::milliseconds delay);
    ScriptedReply& withChunkedEncoding();
    ScriptedReply& withGzip();
    // Declares this length whatever the body's size; the connection closes after the body.
    ScriptedReply& withContentLength(std::size_t length);
    ScriptedReply& withCloseAfterBodyBytes(std::size_t count);
};

// Called on one of the server's connection threads, possibly on several at once.
using ReplyFunction = std::function<ScriptedReply(const RecordedRequest&)>;

// A resource with an entity tag: 200 with "ETag", or 304 when "If-None-Match" names the tag.
[[nodiscard]] ReplyFunction answerWithETag(std::string etag, std::string body);

// The IMF-fixdate form of HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT"), as "Retry-After" may carry.
[[nodiscard]] std::string httpDate(std::chrono::system_clock::time_point time);

class TestHttpServer {
public:
    // Starts both listeners, on ports the system picks; throws when one cannot start.
    TestHttpServer();
    // The HTTPS listener on the given port: the one that the loopback copies of the programs
    // call (ZEL_LOOPBACK_SERVICE_PORT).
    explicit TestHttpServer(std::uint16_t httpsPort);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    [[nodiscard]] std::uint16_t port(Listener listener) const;
    // "http(s)://<host>:<port><pathAndQuery>"; the host may be "localhost" as well, which the
    // certificate also names.
    [[nodiscard]] std::string url(
        Listener listener, std::string_view pathAndQuery, std::string_view host = "127.0.0.1") const;
    [[nodiscard]] std::string httpUrl(std::string_view pathAndQuery) const { return url(Listener::Http, pathAndQuery); }
    [[nodiscard]] std::string httpsUrl(std::string_view pathAndQuery) const
    {
        return url(Listener::Https, pathAndQuery);
    }

    // Answers requests of the method to the path (query ignored) with the replies in turn; the last
    // one repeats. A GET route without a HEAD route also answers HEAD (taking its turn), without the
    // body. Replaces an earlier route of the method and path.
    void script(std::string method, std::string path, std::vector<ScriptedReply> replies);
    // Answers each request of the method to the path with what the function returns.
    void handle(std::string method, std::string path, ReplyFunction function);
    // Forgets the routes and the recorded requests (for a server shared by a test suite).
    void reset();

    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::vector<RecordedRequest> requestsTo(std::string_view path) const;
    // Waits until at least `count` requests have arrived since the start (or reset); false when the
    // time ran out first.
    [[nodiscard]] bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = waitLimit) const;

    // Closes both listeners and every connection; interrupts scripted delays. Waits for a running
    // ReplyFunction to return. Idempotent.
    void stop();

private:
    struct Listening;
    std::shared_ptr<internals::TestHttpServerState> m_state;
    std::vector<std::unique_ptr<Listening>> m_listeners; // indexed by Listener
};

} // namespace zel::test_support
