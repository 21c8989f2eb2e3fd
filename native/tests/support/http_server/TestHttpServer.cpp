/*
 * Runs a real HTTP and a real HTTPS listener on the loopback address and answers from routes a
 * test has set. Poco accepts connections and parses requests; a handler then records the request,
 * picks the reply from the shared state and writes it to the socket itself, so that wrong lengths,
 * slow pieces and early closes are possible. Connection threads and the test thread meet only in
 * the shared state, under its mutex. Stopping sets a flag that wakes delayed handlers, then ends
 * the accept loops, closes the sockets and waits for the connection threads.
 */
#include "tests/support/http_server/TestHttpServer.h"

#include "tests/support/http_server/TestCertificates.h"

#include <Poco/Ascii.h>
#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/DeflatingStream.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/String.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timestamp.h>
#include <Poco/URI.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csignal>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>

namespace zel::test_support {

namespace {

// A multiple of the 8192-byte read buffer, so a longer body is kept to exactly this size.
constexpr std::size_t maxRequestBodySize = 64 * 1024 * 1024;
// Used for each listener's thread pool and for its server's own limit; the two have to agree for
// all the threads to be usable.
constexpr int connectionThreads = 16;
const Poco::Timespan socketTimeout(10, 0);
const Poco::Timespan keepAliveTimeout(5, 0);
// Seconds and microseconds: this is 50 ms.
const Poco::Timespan dispatcherIdleTime(0, 50000);

bool equalsIgnoringCase(std::string_view left, std::string_view right)
{
    // The sizes are compared first because std::equal would otherwise read past the end of a
    // shorter right side.
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
        return Poco::Ascii::toLower(a) == Poco::Ascii::toLower(b);
    });
}

// Returns the decoded value of the first pair with that name. In "a=1&b=x+y%21", looking for "b"
// skips the pair ending at 3, goes on at 4 and gives "x y!". A name without "=" gives an empty
// value, unlike an absent name, which gives nothing.
std::optional<std::string> fieldOf(std::string_view encoded, std::string_view name)
{
    std::size_t start = 0;
    while (start <= encoded.size()) {
        // Without a further "&" the pair runs to the end, and start then becomes size + 1, which
        // ends the loop.
        const std::size_t end = std::min(encoded.find('&', start), encoded.size());
        const std::string_view pair = encoded.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        std::string key;
        std::string rawKey(pair.substr(0, equals));
        // Plus signs become spaces before decoding, so that an encoded "%2B" still comes out as a
        // plus.
        std::replace(rawKey.begin(), rawKey.end(), '+', ' ');
        Poco::URI::decode(rawKey, key);
        if (key == name) {
            std::string rawValue(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
            std::replace(rawValue.begin(), rawValue.end(), '+', ' ');
            std::string value;
            Poco::URI::decode(rawValue, value);
            return value;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string gzipped(const std::string& text)
{
    std::ostringstream compressed;
    Poco::DeflatingOutputStream stream(compressed, Poco::DeflatingStreamBuf::STREAM_GZIP);
    stream << text;
    // Closing flushes the remaining data and writes the gzip trailer; the string read before that
    // would be incomplete.
    stream.close();
    return compressed.str();
}

bool hasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

std::string reasonFor(int status)
{
    const std::string& phrase
        = Poco::Net::HTTPResponse::getReasonForStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
    // Poco returns its placeholder phrase for a status it does not know, and that is replaced
    // here.
    return phrase == Poco::Net::HTTPResponse::HTTP_REASON_UNKNOWN ? "Unknown" : phrase;
}

} // namespace

// --- RecordedRequest ------------------------------------------------------------------------

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    // With repeated headers the first one received wins.
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::formField(std::string_view name) const
{
    return fieldOf(body, name);
}

std::optional<std::string> RecordedRequest::queryItem(std::string_view name) const
{
    return query.empty() ? std::nullopt : fieldOf(query, name);
}

// --- ScriptedReply --------------------------------------------------------------------------

ScriptedReply ScriptedReply::ok(std::string body, std::string contentType)
{
    ScriptedReply reply;
    reply.body = std::move(body);
    reply.headers.emplace_back("Content-Type", std::move(contentType));
    return reply;
}

ScriptedReply ScriptedReply::ofStatus(int status, std::string body)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

ScriptedReply ScriptedReply::redirect(std::string location, int status)
{
    ScriptedReply reply;
    reply.status = status;
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

// Adds a line and replaces none: a second Content-Type goes out beside the first. Like the other
// with methods it returns the same object, so calls can be chained.
ScriptedReply& ScriptedReply::withHeader(std::string name, std::string value)
{
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

ScriptedReply& ScriptedReply::withReason(std::string text)
{
    reason = std::move(text);
    return *this;
}

ScriptedReply& ScriptedReply::withDelayBeforeHeaders(std::chrono::milliseconds delay)
{
    delayBeforeHeaders = delay;
    return *this;
}

// Splits the writing of the body, not its encoding: 10 bytes with size 4 go out as 4, 4 and 2,
// with a pause before the second and third. Size 0 writes the body in one piece.
ScriptedReply& ScriptedReply::withChunks(std::size_t size, std::chrono::milliseconds delay)
{
    chunkSize = size;
    delayBetweenChunks = delay;
    return *this;
}

ScriptedReply& ScriptedReply::withChunkedEncoding()
{
    chunkedEncoding = true;
    return *this;
}

// The body is compressed only when it is sent, so the default Content-Length and the early-close
// count both refer to compressed bytes.
ScriptedReply& ScriptedReply::withGzip()
{
    gzip = true;
    return *this;
}

// A length that differs from the body also closes the connection after the reply. With chunked
// encoding no length is sent and this value has no effect.
ScriptedReply& ScriptedReply::withContentLength(std::size_t length)
{
    contentLength = length;
    return *this;
}

// The connection closes after the reply even when the count is not smaller than the body.
ScriptedReply& ScriptedReply::withCloseAfterBodyBytes(std::size_t count)
{
    closeAfterBodyBytes = count;
    return *this;
}

ReplyFunction answerWithETag(std::string etag, std::string body)
{
    return [etag = std::move(etag), body = std::move(body)](const RecordedRequest& request) {
        // An absent header never equals the tag, so a first request gets the full body. The
        // comparison is exact: a list of tags does not match.
        if (request.header("If-None-Match") == etag) {
            // withHeader returns a reference to the temporary reply; the lambda returns by value,
            // so it is copied before the temporary is gone.
            return ScriptedReply::ofStatus(304).withHeader("ETag", etag);
        }
        return ScriptedReply::ok(body).withHeader("ETag", etag);
    };
}

std::string httpDate(std::chrono::system_clock::time_point time)
{
    // Poco's Timestamp counts microseconds since 1970; the format shows whole seconds, so anything
    // finer is lost.
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch());
    return Poco::DateTimeFormatter::format(Poco::Timestamp(microseconds.count()), Poco::DateTimeFormat::HTTP_FORMAT);
}

// --- shared state -----------------------------------------------------------------------------

namespace internals {

// Holds either at least one reply or a function. script and handle enforce this, and replyTo
// relies on it to choose between them.
struct Route {
    std::vector<ScriptedReply> replies;
    std::size_t next = 0;
    ReplyFunction function;
};

// What the connection threads and the test thread share; the handlers hold it by shared pointer.
struct TestHttpServerState {
    mutable std::mutex mutex; // guards everything below
    // Signalled both for a new request and for the stop, so each waiter must test its own
    // condition after waking.
    mutable std::condition_variable changed;
    // Keyed by method and path, the path without its query.
    std::map<std::pair<std::string, std::string>, Route> routes;
    std::vector<RecordedRequest> requests;
    // Once set it stays set; reset does not clear it, so a stopped server cannot be started again.
    bool stopping = false;

    void record(const RecordedRequest& request)
    {
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        changed.notify_all();
    }

    // The reply for a request: the route's next scripted reply or its function's answer.
    ScriptedReply replyTo(const RecordedRequest& request)
    {
        ReplyFunction function;
        {
            std::lock_guard lock(mutex);
            auto route = routes.find({request.method, request.path});
            if (route == routes.end() && request.method == "HEAD") {
                // HEAD without a route of its own uses the GET route, and so takes one of that
                // route's scripted replies.
                route = routes.find({"GET", request.path});
            }
            if (route == routes.end()) {
                return ScriptedReply::ofStatus(404, "No route for " + request.method + " " + request.path);
            }
            if (!route->second.function) {
                auto& replies = route->second.replies;
                // The last reply repeats: with two replies, requests get index 0, 1, 1 and so on.
                const std::size_t index = std::min(route->second.next++, replies.size() - 1);
                return replies[index];
            }
            // Copied so that it can run after the lock is released. It may then use the server's
            // own methods or block without holding up other connections, but it can also run on
            // several threads at once.
            function = route->second.function;
        }
        return function(request);
    }

    // Sleeps the connection thread for the delay; false when the server stops meanwhile.
    bool pause(std::chrono::milliseconds delay) const
    {
        std::unique_lock lock(mutex);
        // A new request wakes the wait too, but the condition sends it back to sleep. A zero delay
        // returns at once, and still gives false once the server is stopping.
        return !changed.wait_for(lock, delay, [this] { return stopping; });
    }
};

} // namespace internals

namespace {

void sendAll(Poco::Net::StreamSocket& socket, std::string_view data)
{
    while (!data.empty()) {
        // The socket may take fewer bytes than offered, so the rest is offered again.
        const int sent = socket.sendBytes(data.data(), static_cast<int>(data.size()));
        if (sent <= 0) {
            throw std::runtime_error("the client no longer takes data");
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

class ScriptedHandler : public Poco::Net::HTTPRequestHandler {
public:
    ScriptedHandler(std::shared_ptr<internals::TestHttpServerState> state, Listener listener)
        : m_state(std::move(state))
        , m_listener(listener)
    {
    }

    // Runs on a connection thread of the listener.
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        const RecordedRequest recorded = read(request);
        // Recorded before the reply is chosen or delayed, so waitForRequests can return while the
        // client is still waiting for its answer.
        m_state->record(recorded);
        ScriptedReply reply;
        try {
            reply = m_state->replyTo(recorded);
        } catch (const std::exception& error) {
            // A failing function becomes a 500 whose text names the error, so the client under
            // test gets a readable reply.
            reply = ScriptedReply::ofStatus(500, std::string("The reply function failed: ") + error.what());
        } catch (...) {
            reply = ScriptedReply::ofStatus(500, "The reply function failed.");
        }
        auto& socket = dynamic_cast<Poco::Net::HTTPServerRequestImpl&>(request).socket();
        socket.setSendTimeout(socketTimeout);
        // Lets small pieces leave at once instead of being gathered, which keeps the scripted
        // pauses visible to the client.
        socket.setNoDelay(true);
        bool keepAlive = response.getKeepAlive();
        try {
            keepAlive = send(socket, reply, recorded.method == "HEAD", keepAlive);
        } catch (const std::exception&) {
            keepAlive = false; // the client went away; nothing to tell it
        }
        // Poco looks at this after the handler returns to decide whether to read another request
        // from the connection.
        response.setKeepAlive(keepAlive);
    }

private:
    RecordedRequest read(Poco::Net::HTTPServerRequest& request) const
    {
        RecordedRequest recorded;
        recorded.listener = m_listener;
        recorded.receivedAt = std::chrono::steady_clock::now();
        recorded.method = request.getMethod();
        recorded.clientAddress = request.clientAddress().toString();
        const std::string& uri = request.getURI();
        const std::size_t question = uri.find('?');
        // Split at the first question mark: "/a?b=1?c" gives path "/a" and query "b=1?c". Without
        // one, the whole URI is the path.
        recorded.path = uri.substr(0, question);
        if (question != std::string::npos) {
            recorded.query = uri.substr(question + 1);
        }
        for (const auto& [name, value] : request) {
            recorded.headers.emplace_back(name, value);
        }
        std::istream& stream = request.stream();
        char buffer[8192];
        while (stream && recorded.body.size() < maxRequestBodySize) {
            stream.read(buffer, sizeof buffer);
            // The last read usually comes up short and fails the stream, but gcount still tells
            // how many bytes arrived, so they are kept before the loop ends.
            recorded.body.append(buffer, static_cast<std::size_t>(stream.gcount()));
        }
        return recorded;
    }

    // Writes the reply; returns whether the connection may serve another request.
    bool send(Poco::Net::StreamSocket& socket, const ScriptedReply& reply, bool isHead, bool keepAlive) const
    {
        // A stop during the delay leaves the client without a single byte of reply.
        if (!m_state->pause(reply.delayBeforeHeaders)) {
            return false;
        }
        const std::string body = reply.gzip ? gzipped(reply.body) : reply.body;
        const bool bodyless = hasNoBody(reply.status);
        const std::size_t declared = reply.contentLength.value_or(body.size());
        const bool truncated = reply.closeAfterBodyBytes && *reply.closeAfterBodyBytes < body.size();
        // When the body does not match what the header declares, the client could not find the
        // start of a next reply. With 20 declared and 10 sent, only the close tells it that the
        // body has ended.
        if (reply.closeAfterBodyBytes || (!reply.chunkedEncoding && declared != body.size())) {
            keepAlive = false;
        }

        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " "
            + (reply.reason.empty() ? reasonFor(reply.status) : reply.reason) + "\r\n";
        for (const auto& [name, value] : reply.headers) {
            head += name + ": " + value + "\r\n";
        }
        if (reply.gzip) {
            head += "Content-Encoding: gzip\r\n";
        }
        if (reply.chunkedEncoding) {
            head += "Transfer-Encoding: chunked\r\n";
        } else if (!bodyless) {
            head += "Content-Length: " + std::to_string(declared) + "\r\n";
        }
        head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        head += "\r\n";
        sendAll(socket, head);
        // A HEAD reply keeps the Content-Length of the body it leaves out.
        if (isHead || bodyless) {
            return keepAlive;
        }

        const std::size_t limit = std::min(reply.closeAfterBodyBytes.value_or(body.size()), body.size());
        // With 7 bytes to send and pieces of 3, the offsets are 0, 3 and 6 and the sizes 3, 3 and
        // 1.
        const std::size_t piece = reply.chunkSize == 0 ? std::max<std::size_t>(limit, 1) : reply.chunkSize;
        for (std::size_t offset = 0; offset < limit; offset += piece) {
            if (offset > 0 && !m_state->pause(reply.delayBetweenChunks)) {
                return false;
            }
            const std::string_view part = std::string_view(body).substr(offset, std::min(piece, limit - offset));
            if (reply.chunkedEncoding) {
                std::ostringstream size;
                // Chunk sizes are written in hexadecimal: 26 bytes are announced as "1a".
                size << std::hex << part.size() << "\r\n";
                sendAll(socket, size.str());
                sendAll(socket, part);
                sendAll(socket, "\r\n");
            } else {
                sendAll(socket, part);
            }
        }
        // A body cut short gets no final chunk, so the client can tell it from a complete one.
        if (reply.chunkedEncoding && !truncated) {
            sendAll(socket, "0\r\n\r\n");
        }
        return keepAlive;
    }

    std::shared_ptr<internals::TestHttpServerState> m_state;
    Listener m_listener;
};

class ScriptedHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    ScriptedHandlerFactory(std::shared_ptr<internals::TestHttpServerState> state, Listener listener)
        : m_state(std::move(state))
        , m_listener(listener)
    {
    }

    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        // Poco takes ownership and deletes the handler after its request, so anything that must
        // outlast one request belongs in the shared state.
        return new ScriptedHandler(m_state, m_listener);
    }

private:
    std::shared_ptr<internals::TestHttpServerState> m_state;
    Listener m_listener;
};

// Binds without SO_REUSEPORT, which POCO's binding constructors set: with it a second server on the
// same port would bind too, and the kernel would share the connections between the two. The
// socket is close-on-exec, so that no program a test starts keeps the port.
Poco::Net::ServerSocket openSocket(Listener listener, std::uint16_t port)
{
    // Port 0 lets the system choose a free one.
    const Poco::Net::SocketAddress address("127.0.0.1", port);
    Poco::Net::ServerSocket socket;
    if (listener == Listener::Https) {
        // Poco sockets are handles to a shared implementation, so the TLS behaviour survives the
        // assignment to the plain type. Clients are not asked for a certificate.
        socket = Poco::Net::SecureServerSocket(new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE,
            serverKeyPath(), serverCertificatePath(), "", Poco::Net::Context::VERIFY_NONE));
    }
    try {
        // The flags allow reuse of the address, so a port with connections still winding down can
        // be bound again, but not sharing of the port.
        socket.bind(address, true, false);
    } catch (const Poco::Exception& exception) {
        throw std::runtime_error(
            "The test server cannot listen on " + address.toString() + ": " + exception.displayText());
    }
    socket.listen(64);
    const int descriptor = socket.impl()->sockfd();
    ::fcntl(descriptor, F_SETFD, ::fcntl(descriptor, F_GETFD) | FD_CLOEXEC);
    return socket;
}

// Connects to the listener and hangs up at once.
void knock(std::uint16_t port)
{
    try {
        Poco::Net::StreamSocket socket;
        socket.connect(Poco::Net::SocketAddress("127.0.0.1", port), Poco::Timespan(0, 100000));
        socket.close();
    } catch (const Poco::Exception&) {
        // the listener is already closed
    }
}

} // namespace

// --- TestHttpServer -----------------------------------------------------------------------

struct TestHttpServer::Listening {
    // Declared before the server, and so destroyed after it, because the server works with a
    // reference to this pool.
    Poco::ThreadPool threads{1, connectionThreads};
    std::unique_ptr<Poco::Net::HTTPServer> server;
    // Shares the server's socket, which the server itself closes only when it is destroyed.
    Poco::Net::ServerSocket socket;
    std::uint16_t port = 0;
};

TestHttpServer::TestHttpServer()
    : TestHttpServer(0)
{
}

TestHttpServer::TestHttpServer(std::uint16_t httpsPort)
    : m_state(std::make_shared<internals::TestHttpServerState>())
{
    // A client that hangs up while the TLS layer writes must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // Both sockets first: a port in use fails the construction before any listener runs.
    const std::array<Poco::Net::ServerSocket, 2> sockets{
        openSocket(Listener::Http, 0), openSocket(Listener::Https, httpsPort)};
    // Same order as the enumerators' values, because port() and the socket array use the listener
    // as an index.
    for (const Listener listener : {Listener::Http, Listener::Https}) {
        auto listening = std::make_unique<Listening>();
        const Poco::Net::ServerSocket& socket = sockets.at(static_cast<std::size_t>(listener));
        // Read back from the bound socket, as the requested port may have been 0.
        listening->port = socket.address().port();
        listening->socket = socket;
        Poco::Net::HTTPServerParams::Ptr parameters = new Poco::Net::HTTPServerParams;
        parameters->setMaxThreads(connectionThreads);
        parameters->setMaxQueued(64);
        parameters->setTimeout(socketTimeout);
        parameters->setKeepAlive(true);
        parameters->setKeepAliveTimeout(keepAliveTimeout);
        // An idle dispatcher thread notices a stop only when this wait ends.
        parameters->setThreadIdleTime(dispatcherIdleTime);
        // The server takes ownership of the factory; the pool stays with the Listening object.
        listening->server = std::make_unique<Poco::Net::HTTPServer>(
            new ScriptedHandlerFactory(m_state, listener), listening->threads, socket, parameters);
        listening->server->start();
        m_listeners.push_back(std::move(listening));
    }
}

TestHttpServer::~TestHttpServer()
{
    stop();
}

std::uint16_t TestHttpServer::port(Listener listener) const
{
    return m_listeners.at(static_cast<std::size_t>(listener))->port;
}

std::string TestHttpServer::url(Listener listener, std::string_view pathAndQuery, std::string_view host) const
{
    return std::string(listener == Listener::Https ? "https://" : "http://") + std::string(host) + ":"
        + std::to_string(port(listener)) + std::string(pathAndQuery);
}

void TestHttpServer::script(std::string method, std::string path, std::vector<ScriptedReply> replies)
{
    // With an empty list, size() - 1 in replyTo would wrap around and index far outside it.
    if (replies.empty()) {
        throw std::invalid_argument("A scripted route needs at least one reply.");
    }
    std::lock_guard lock(m_state->mutex);
    // Replaces any earlier route for the same method and path, function or replies, and starts
    // again at the first reply.
    m_state->routes[{std::move(method), std::move(path)}] = internals::Route{std::move(replies), 0, {}};
}

void TestHttpServer::handle(std::string method, std::string path, ReplyFunction function)
{
    // An empty function would make replyTo treat the route as scripted and look into its empty
    // list.
    if (!function) {
        throw std::invalid_argument("A handled route needs a function.");
    }
    std::lock_guard lock(m_state->mutex);
    m_state->routes[{std::move(method), std::move(path)}] = internals::Route{{}, 0, std::move(function)};
}

void TestHttpServer::reset()
{
    std::lock_guard lock(m_state->mutex);
    m_state->routes.clear();
    // waitForRequests counts from here on, so counts from before a reset no longer apply.
    m_state->requests.clear();
}

std::vector<RecordedRequest> TestHttpServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

std::vector<RecordedRequest> TestHttpServer::requestsTo(std::string_view path) const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<RecordedRequest> matching;
    std::copy_if(m_state->requests.begin(), m_state->requests.end(), std::back_inserter(matching),
        [path](const RecordedRequest& request) { return request.path == path; });
    return matching;
}

bool TestHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mutex);
    // Counts the requests recorded since the last reset, including those from before this call.
    return m_state->changed.wait_for(lock, timeout, [&] { return m_state->requests.size() >= count; });
}

void TestHttpServer::stop()
{
    {
        std::lock_guard lock(m_state->mutex);
        // Makes a later call, such as the destructor's after a test's own stop, do nothing.
        if (m_state->stopping) {
            return;
        }
        m_state->stopping = true;
    }
    // Wakes handlers in a scripted pause, which then give up their replies instead of sleeping to
    // the end.
    m_state->changed.notify_all();
    // Without aborting, a connection is closed only between two requests, never while a handler
    // writes to it from another thread.
    std::vector<std::future<void>> stopped;
    for (auto& listening : m_listeners) {
        // Each stopAll blocks until its accept loop ends, so they run on their own threads while
        // this one knocks. The captured reference is to the vector's element, which outlives the
        // loop step.
        stopped.push_back(std::async(std::launch::async, [&listening] { listening->server->stopAll(false); }));
    }
    // An accept loop notices the stop only when its poll of up to a quarter second ends; a
    // connection ends the poll at once.
    for (int round = 0; round < 100; ++round) {
        bool allStopped = true;
        for (std::size_t index = 0; index < stopped.size(); ++index) {
            if (stopped[index].wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
                allStopped = false;
                knock(m_listeners[index]->port);
            }
        }
        if (allStopped) {
            break;
        }
        // A short breath between rounds; it ends early once the last listener has stopped.
        stopped.back().wait_for(std::chrono::milliseconds(2));
    }
    for (auto& stop : stopped) {
        // Running out of rounds ends only the knocking: this still waits for the stop, and passes
        // on an exception from it.
        stop.get();
    }
    // A stopped server refuses connections; an open socket would take them into its backlog,
    // where a client would wait for its time-out.
    for (auto& listening : m_listeners) {
        listening->socket.close();
    }
    for (auto& listening : m_listeners) {
        // Waits for the connection threads, so no handler is still running when stop returns. Both
        // sockets are closed before the first wait.
        listening->threads.joinAll();
    }
}

} // namespace zel::test_support
