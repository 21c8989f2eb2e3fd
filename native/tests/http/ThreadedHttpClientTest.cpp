/*
 * Drives a ThreadedHttpClient against a loopback server and checks both ends of the exchange: what
 * the server received, and which events and outcomes the listener was told. A fixture test scripts
 * the replies it needs, sends through sender(), waits on its listener and only then reads the
 * server's record, because the work happens on the client's worker threads. The fixture's client
 * starts with a single normal worker, and several tests lean on that to know what is in flight and
 * what is still queued. The two lifetime tests build their own server and client, since destroying
 * the client while requests are open is the very thing they check.
 */
#include "zel/http/internals/ThreadedHttpClient.h"

#include "zel/http/Certificates.h"
#include "zel/logging/LoggerConfiguration.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/LogLines.h"
#include "tests/support/http/RecordingResponseListener.h"
#include "tests/support/http_server/TestCertificates.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <QtNetwork/QSslConfiguration>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zel::http::internals {
namespace {

using namespace std::chrono_literals;
using test_support::RecordingResponseListener;
using test_support::ScriptedReply;
using ::testing::Contains;
using ::testing::ElementsAre;
using ErrorType = ResponseListener::ErrorType;

// A function-local static, so the signal outlives each client that is handed it, whichever test or
// fixture builds that client.
const fundamentals::PauseSignal& notPaused()
{
    static const fundamentals::PauseSignal signal;
    return signal;
}

// A client with one normal worker (as the launcher has) against the loopback server.
class ThreadedHttpClientTest : public ::testing::Test {
protected:
    // The client is built in the body, when the log capture and the server are already up. The
    // last argument is the number of normal workers, and the user agent given here is the one
    // defaultHeadersReachTheWire expects as the default.
    ThreadedHttpClientTest()
    {
        m_client = std::make_unique<ThreadedHttpClient>(fundamentals::processSteadyClock(),
            fundamentals::Optional<std::string>("ZELtest/1.0"), 0, fundamentals::Optional<BytesPerSecond>(),
            notPaused(), fundamentals::Optional<std::string>(), 1);
    }
    // The client goes first, so its workers have ended while the server and the log capture still
    // exist. Resetting an already empty pointer, as after the https test, does nothing.
    ~ThreadedHttpClientTest() override { m_client.reset(); }

    // The path is given without its leading slash: "plain" here arrives at the server as "/plain",
    // which is the form the scripts and requestsTo() use. The scheme and the port both follow from
    // the listener, so they cannot disagree.
    HttpRequest requestTo(const std::string& path, const std::string& host = "127.0.0.1",
        test_support::Listener listener = test_support::Listener::Http)
    {
        HttpRequest request(HttpRequest::AuthorizationMode::None, HttpRequest::Priority::Medium);
        request.method = HttpMethod::Get;
        request.endpoint.scheme = listener == test_support::Listener::Http ? Scheme::Http : Scheme::Https;
        request.endpoint.host = host;
        request.endpoint.port = m_server.port(listener);
        request.path = QString::fromStdString(path);
        return request;
    }

    // Looked up afresh on each call, so a test that replaces m_client gets the new client's sender
    // and not one of the old client.
    RequestSender& sender() { return m_client->senderFor(HttpRequest::QueueType::Normal); }

    // Members are destroyed in reverse order of declaration, so the capture stands first to be
    // there before the server and the client and to outlast both.
    test_support::LogCapture m_log{logging::defaultLoggerName()};
    test_support::TestHttpServer m_server;
    std::unique_ptr<ThreadedHttpClient> m_client;
};

// Checks the shape only, not that the digits form a real date: weekday and comma 4, day 3, month
// 4, year 5, time 9 and " GMT" 4, counting the space before each part, make 29 characters. The
// length is tested first, so text[3] is not reached on a short or empty string.
bool isHttpDate(const std::string& text)
{
    return text.size() == 29 && text.ends_with(" GMT") && text[3] == ',';
}

// Sends one bare request and one that sets its own User-Agent and accepts no encodings. The first
// shows the defaults, the second that a request's own values replace them.
TEST_F(ThreadedHttpClientTest, defaultHeadersReachTheWire)
{
    m_server.script("GET", "/plain", {ScriptedReply::ok("a")});
    m_server.script("GET", "/identity", {ScriptedReply::ok("b")});
    // Registered before the first send, so the provider is already in place when the headers of
    // that request are put together.
    sender().addHeadersProvider([] { return std::unordered_map<std::string, std::string>{{"X-Provided", "yes"}}; });

    auto first = std::make_shared<RecordingResponseListener>();
    HttpRequest plain = requestTo("plain");
    sender().send(plain, first);
    auto second = std::make_shared<RecordingResponseListener>();
    HttpRequest identity = requestTo("identity");
    identity.headers.add("User-Agent", "Mine/2");
    // With no encoding accepted the request does not leave the choice to Qt: the server must see
    // "identity" spelled out.
    identity.acceptedEncodings = 0;
    sender().send(identity, second);
    ASSERT_TRUE(first->waitForOutcomes());
    ASSERT_TRUE(second->waitForOutcomes());
    ASSERT_TRUE(first->outcomes().front().succeeded());
    EXPECT_EQ(first->outcomes().front().response.value().body, "a");

    const auto plainOnWire = m_server.requestsTo("/plain").at(0);
    EXPECT_EQ(plainOnWire.header("User-Agent"), "ZELtest/1.0");
    EXPECT_TRUE(isHttpDate(plainOnWire.header("X-Schedule-Time").value_or("")));
    EXPECT_TRUE(isHttpDate(plainOnWire.header("X-Send-Time").value_or("")));
    EXPECT_EQ(plainOnWire.header("If-None-Match"), "");
    EXPECT_EQ(plainOnWire.header("X-Provided"), "yes");
    // Qt's own value, which it decodes itself.
    EXPECT_NE(plainOnWire.header("Accept-Encoding").value_or("identity"), "identity");

    const auto identityOnWire = m_server.requestsTo("/identity").at(0);
    EXPECT_EQ(identityOnWire.header("User-Agent"), "Mine/2");
    EXPECT_EQ(identityOnWire.header("Accept-Encoding"), "identity");
    EXPECT_EQ(first->events().front(), RecordingResponseListener::Event::Started);
}

// Both a and b carry the same time point, so time alone cannot rank them and only the order of the
// sendAt calls can put a before b. That time has already come when sendAt runs, yet the request
// must still be left to a worker and not be sent from the calling thread.
TEST_F(ThreadedHttpClientTest, scheduledRequestsGoOnALaterPassInTheOrderTheyWereScheduled)
{
    m_server.script("GET", "/a", {ScriptedReply::ok("a")});
    m_server.script("GET", "/b", {ScriptedReply::ok("b")});
    auto listener = std::make_shared<RecordingResponseListener>();
    const auto when = std::chrono::steady_clock::now();
    HttpRequest a = requestTo("a");
    HttpRequest b = requestTo("b");
    sender().sendAt(when, a, listener);
    sender().sendAt(when, b, listener);
    HttpRequest c = requestTo("a");
    sender().sendAfter(0ms, c, listener);
    // All three requests report to this one listener, so it waits for three outcomes before the
    // events and the server's record are read.
    ASSERT_TRUE(listener->waitForOutcomes(3));
    // Sent by the workers, none of them inside the calls that scheduled it.
    for (const std::thread::id thread : listener->eventThreads()) {
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    const auto requests = m_server.requests();
    // An ASSERT and not an EXPECT, since the indexing below needs the entries to exist.
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(requests[0].path, "/a");
    EXPECT_EQ(requests[1].path, "/b");
}

// The refusal is delivered inside send() itself, on the calling thread. That is why the outcome is
// read here without a wait, unlike in the tests where a worker reports it.
TEST_F(ThreadedHttpClientTest, afterAbortSendIsRefusedAtOnce)
{
    sender().abort();
    auto listener = std::make_shared<RecordingResponseListener>();
    HttpRequest request = requestTo("x");
    sender().send(request, listener);
    ASSERT_EQ(listener->outcomes().size(), 1U);
    EXPECT_EQ(listener->outcomes().front().error.value(), ErrorType::BrokenDueToPauseOrAbort);
    EXPECT_TRUE(m_server.requests().empty());
}

// Three requests pass through the single worker: an unknown method, a filler that throws, and a
// good one. The last can succeed only if the worker outlived the two failures before it.
TEST_F(ThreadedHttpClientTest, anUnknownMethodIsSentNowhereAndTheWorkerGoesOn)
{
    m_server.script("GET", "/ok", {ScriptedReply::ok("fine")});
    auto failed = std::make_shared<RecordingResponseListener>();
    // Uses the same path as the good request, for which a reply is scripted, so the method is the
    // only thing that can make it fail.
    HttpRequest unknown = requestTo("ok");
    unknown.method = HttpMethod::Unknown;
    sender().send(unknown, failed);
    // A filler that throws fails only its own request.
    auto thrown = std::make_shared<RecordingResponseListener>();
    HttpRequest filled = requestTo("");
    filled.filler = HttpRequest::Filler(
        [](HttpRequest&) -> HttpRequest::FillResult { throw std::runtime_error("filler broke"); });
    sender().send(filled, thrown);
    auto fine = std::make_shared<RecordingResponseListener>();
    HttpRequest ok = requestTo("ok");
    sender().send(ok, fine);

    ASSERT_TRUE(failed->waitForOutcomes());
    ASSERT_TRUE(thrown->waitForOutcomes());
    ASSERT_TRUE(fine->waitForOutcomes());
    EXPECT_EQ(failed->outcomes().front().error.value(), ErrorType::Other);
    EXPECT_EQ(thrown->outcomes().front().error.value(), ErrorType::Other);
    EXPECT_TRUE(fine->outcomes().front().succeeded());
    // Only the good request reached the server. The two failures ended before anything went on the
    // wire.
    EXPECT_EQ(m_server.requests().size(), 1U);
    EXPECT_TRUE(m_log.contains("Unsupported http method Unknown"));
}

// The request is handed to the normal sender while its queueType field holds a value that test
// code forced in with a cast. The transfer must go through as usual, and only the traffic line
// that names a priority is left out.
TEST_F(ThreadedHttpClientTest, anUnknownQueueTypeCostsItsLogLineNotTheRequest)
{
    // Configured before the capture is made and the request is sent, so that the check for a
    // missing line is made with this logger set up.
    logging::setConfiguredLoggers({{"HttpTraffic", 8}});
    const test_support::LogCapture traffic("HttpTraffic");
    m_server.script("GET", "/ok", {ScriptedReply::ok("fine")});
    auto listener = std::make_shared<RecordingResponseListener>();
    HttpRequest request = requestTo("ok");
    request.queueType = static_cast<HttpRequest::QueueType>(7);

    sender().send(request, listener);

    ASSERT_TRUE(listener->waitForOutcomes());
    // Put back before the next ASSERT, which returns from the test when it fails and would leave
    // the setting to later tests.
    logging::setConfiguredLoggers({});
    ASSERT_TRUE(listener->outcomes().front().succeeded());
    EXPECT_EQ(listener->outcomes().front().response.value().body, QByteArray("fine"));
    EXPECT_EQ(m_server.requestsTo("/ok").size(), 1U);
    // The text searched for holds this request's own ID, so a line about another request could not
    // match.
    EXPECT_FALSE(traffic.contains("priority request, ID " + std::to_string(request.requestId)));
}

// Counts the signal for one response with status 406, and checks that the listener still gets a
// normal response.
TEST_F(ThreadedHttpClientTest, notAcceptableIsSignalledOncePerResponse)
{
    m_server.script("GET", "/old", {ScriptedReply::ofStatus(406)});
    // Atomic because the worker raises it and the test thread reads it.
    std::atomic<int> signalled{0};
    // Connected without a context object, so Qt calls the lambda directly on the thread that emits
    // the signal. No event loop is needed in the test.
    QObject::connect(
        m_client->normalSet().client.get(), &HttpClient::receivedNotAcceptableResponse, [&] { ++signalled; });
    auto listener = std::make_shared<RecordingResponseListener>();
    HttpRequest request = requestTo("old");
    sender().send(request, listener);
    ASSERT_TRUE(listener->waitForOutcomes());
    // Read as soon as the outcome is in, so the signal has to be emitted before the listener is
    // told of the response.
    EXPECT_EQ(signalled.load(), 1);
    // A 406 is a status, not an error.
    EXPECT_TRUE(listener->outcomes().front().succeeded());
}

// The slow reply keeps the only worker busy for 300 ms, and within that time the second request is
// queued and aborted. The worker must notice the abort when it takes the request up, and must not
// contact the server.
TEST_F(ThreadedHttpClientTest, aRequestAbortedWhileQueuedIsNeverSent)
{
    m_server.script("GET", "/slow", {ScriptedReply::ok("slow").withDelayBeforeHeaders(300ms)});
    m_server.script("GET", "/later", {ScriptedReply::ok("later")});
    auto slow = std::make_shared<RecordingResponseListener>();
    HttpRequest slowRequest = requestTo("slow");
    sender().send(slowRequest, slow);
    // Without this wait the worker might not have begun the slow request yet, and the second one
    // would not be sure to find it busy.
    ASSERT_TRUE(m_server.waitForRequests(1));
    auto later = std::make_shared<RecordingResponseListener>();
    HttpRequest laterRequest = requestTo("later");
    sender().send(laterRequest, later);
    // The abort is made through the caller's request after send() has returned, so the processing
    // state is shared with the queued request.
    laterRequest.processingState->abort();

    ASSERT_TRUE(later->waitForOutcomes());
    // An aborted request still gets its Started event, followed by a single Error. Listeners can
    // rely on that pairing even when nothing was sent.
    EXPECT_THAT(later->events(),
        ElementsAre(RecordingResponseListener::Event::Started, RecordingResponseListener::Event::Error));
    EXPECT_EQ(later->outcomes().front().error.value(), ErrorType::BrokenDueToPauseOrAbort);
    ASSERT_TRUE(slow->waitForOutcomes());
    EXPECT_TRUE(m_server.requestsTo("/later").empty());
}

// Changes the number of workers while the client lives, then sends requests to show that those
// left still serve the queue.
TEST_F(ThreadedHttpClientTest, workerCountsChangeUpAndDown)
{
    RequestQueueProcessor& processor = *m_client->normalSet().processor;
    // Asking for 0 must not take the last worker away: the next call, for 1, finds the count
    // already there, as the log line confirms.
    m_client->changeNumberOfProcessors("normal", processor, 0);
    m_client->changeNumberOfProcessors("normal", processor, 1);
    EXPECT_TRUE(m_log.contains("The number of normal request queue processors is already at 1."));
    m_client->changeNumberOfProcessors("normal", processor, 3);
    EXPECT_EQ(processor.workerCount(), 3U);
    m_client->changeNumberOfProcessors("normal", processor, 2);
    EXPECT_EQ(processor.workerCount(), 2U);
    EXPECT_TRUE(m_log.contains("Changing number of normal request queue processors from 3 to 2"));

    m_server.script("GET", "/many", {ScriptedReply::ok("m").withDelayBeforeHeaders(100ms)});
    auto listener = std::make_shared<RecordingResponseListener>();
    // Four requests for two workers, each held 100 ms by the server, so some must wait in the
    // queue. The wait below would run out if shrinking from 3 to 2 had lost requests or stopped
    // the wrong number of workers.
    for (int count = 0; count < 4; ++count) {
        HttpRequest request = requestTo("many");
        sender().send(request, listener);
    }
    ASSERT_TRUE(listener->waitForOutcomes(4));
    for (const auto& outcome : listener->outcomes()) {
        EXPECT_TRUE(outcome.succeeded());
    }
}

// Sends the same redirect twice, without and then with an Authorization header. The first is
// followed, which proves that the redirect works. The second must end as an error and not be
// followed.
TEST_F(ThreadedHttpClientTest, credentialsAreNotCarriedToAnotherOriginByARedirect)
{
    const std::string target = m_server.url(test_support::Listener::Http, "/target", "localhost");
    m_server.script("GET", "/moved", {ScriptedReply::redirect(target)});
    m_server.script("GET", "/target", {ScriptedReply::ok("arrived")});

    auto plain = std::make_shared<RecordingResponseListener>();
    HttpRequest plainRequest = requestTo("moved");
    sender().send(plainRequest, plain);
    ASSERT_TRUE(plain->waitForOutcomes());
    ASSERT_TRUE(plain->outcomes().front().succeeded());
    EXPECT_EQ(plain->outcomes().front().response.value().body, "arrived");
    // The baseline for the last check: one visit to the target, made by the request without
    // credentials.
    EXPECT_EQ(m_server.requestsTo("/target").size(), 1U);

    auto authorized = std::make_shared<RecordingResponseListener>();
    HttpRequest authorizedRequest = requestTo("moved");
    authorizedRequest.headers.add("Authorization", "Bearer secret-token-value");
    sender().send(authorizedRequest, authorized);
    ASSERT_TRUE(authorized->waitForOutcomes());
    const auto outcome = authorized->outcomes().front();
    ASSERT_FALSE(outcome.succeeded()) << (outcome.response.hasValue() ? outcome.response.value().body.toStdString()
                                                                      : "");
    EXPECT_EQ(outcome.error.value(), ErrorType::Other);
    // Still 1, so the request with credentials did not reach the target at all, not even with its
    // header removed.
    EXPECT_EQ(m_server.requestsTo("/target").size(), 1U);
}

TEST_F(ThreadedHttpClientTest, httpsWithTheTestAuthoritySucceeds)
{
    // The programs install their bundle before any request; so does this test, before its client.
    const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
    // The default QSslConfiguration belongs to the whole process, so the previous one is kept
    // above and put back at the end, to leave other tests unaffected.
    loadCertificates(test_support::testAuthorityPath());
    // The fixture's client was built before the certificates were loaded, so it is replaced. The
    // new client is complete before the assignment destroys the old one, and sender() refers to
    // the new one from here on.
    m_client = std::make_unique<ThreadedHttpClient>(fundamentals::processSteadyClock(),
        fundamentals::Optional<std::string>(), 0, fundamentals::Optional<BytesPerSecond>(), notPaused(),
        fundamentals::Optional<std::string>(), 1);
    m_server.script("GET", "/secure", {ScriptedReply::ok("secret")});
    auto trusted = std::make_shared<RecordingResponseListener>();
    HttpRequest request = requestTo("secure", "localhost", test_support::Listener::Https);
    sender().send(request, trusted);
    ASSERT_TRUE(trusted->waitForOutcomes());
    // The client and its worker go before the default configuration is switched back, so no
    // request is running across the change. Both steps stand ahead of the ASSERT below, which
    // would skip them on failure.
    m_client.reset();
    QSslConfiguration::setDefaultConfiguration(previous);
    ASSERT_TRUE(trusted->outcomes().front().succeeded());
    EXPECT_EQ(trusted->outcomes().front().response.value().body, "secret");
}

TEST_F(ThreadedHttpClientTest, aTransferBelowItsRateFloorEndsAsTimedOutWhileASlowSteadyOneArrives)
{
    // A byte every 500 ms moves 4 bytes in a window, 50 bytes every 20 ms move 5000. The steady
    // one's first window also holds its connection, its headers and Qt's first progress signal,
    // which comes 100 ms after the request at the earliest: about 200 ms on a machine twenty times
    // slower than an idle one, a tenth of the window. Neither pauses anywhere near the 10 s
    // transfer timeout, which alone would let the trickle run for 10 s.
    const TransferRateFloor floor{2s, 20};
    // 6000 bytes in pieces of 50 are 120 pieces, and at 20 ms each they take about 2.4 s. That is
    // longer than the 2 s window, so the steady transfer is judged over at least one whole window
    // before it completes.
    const std::string steadyBody(6000, 's');
    // 20 bytes at one every 500 ms would take about 10 s to arrive, so a transfer that ends well
    // before that was cut short.
    m_server.script("GET", "/trickle", {ScriptedReply::ok(std::string(20, 't')).withChunks(1, 500ms)});
    m_server.script("GET", "/steady", {ScriptedReply::ok(steadyBody).withChunks(50, 20ms)});

    auto trickling = std::make_shared<RecordingResponseListener>();
    HttpRequest trickle = requestTo("trickle");
    trickle.transferRateFloor = floor;
    // Taken before the send, so the measured time contains the whole window and cannot come out
    // shorter than it.
    const auto start = std::chrono::steady_clock::now();
    sender().send(trickle, trickling);
    ASSERT_TRUE(trickling->waitForOutcomes());
    const auto took = std::chrono::steady_clock::now() - start;
    const auto ended = trickling->outcomes().front();
    ASSERT_TRUE(ended.error.hasValue());
    EXPECT_EQ(ended.error.value(), ErrorType::Timeout);
    EXPECT_GE(took, floor.window) << "judged only once a whole window has passed";
    // Ended before the trickle's own 10 s, on a slow machine too: the log line says by what.
    EXPECT_LT(took, 10s);
    // Both numbers come from the floor set above: 20 bytes, and 2 s written as 2000 ms.
    EXPECT_TRUE(m_log.contains("moved fewer than 20 bytes in the last 2000 ms"));

    auto steady = std::make_shared<RecordingResponseListener>();
    HttpRequest steadyRequest = requestTo("steady");
    steadyRequest.transferRateFloor = floor;
    sender().send(steadyRequest, steady);
    ASSERT_TRUE(steady->waitForOutcomes());
    ASSERT_TRUE(steady->outcomes().front().succeeded());
    EXPECT_EQ(steady->outcomes().front().response.value().body.toStdString(), steadyBody);
}

// Destroys the client with requests in several states: at least one has reached the server, others
// may still be queued behind it, and one is scheduled an hour ahead. Each must be given exactly
// one outcome.
TEST(ThreadedHttpClientLifetime, everyAcceptedRequestEndsOnceWhenTheClientGoes)
{
    test_support::TestHttpServer server;
    server.script("GET", "/slow", {ScriptedReply::ok("s").withDelayBeforeHeaders(200ms)});
    std::vector<std::shared_ptr<RecordingResponseListener>> listeners;
    {
        ThreadedHttpClient client(fundamentals::processSteadyClock(), {}, 0, {}, notPaused(), {}, 1);
        RequestSender& sender = client.senderFor(HttpRequest::QueueType::Normal);
        for (int count = 0; count < 4; ++count) {
            HttpRequest request(HttpRequest::AuthorizationMode::None, HttpRequest::Priority::Medium);
            request.method = HttpMethod::Get;
            request.endpoint.host = "127.0.0.1";
            request.endpoint.port = server.port(test_support::Listener::Http);
            request.path = "slow";
            // One listener for each request, so a request that ended twice, or not at all, shows
            // up by itself and is not hidden in a shared total.
            listeners.push_back(std::make_shared<RecordingResponseListener>());
            sender.send(request, listeners.back());
        }
        // Has no host, port or path, because it is not meant to be sent: the client is gone long
        // before the hour is over.
        HttpRequest scheduled(HttpRequest::AuthorizationMode::None, HttpRequest::Priority::Medium);
        scheduled.method = HttpMethod::Get;
        listeners.push_back(std::make_shared<RecordingResponseListener>());
        sender.sendAfter(1h, scheduled, listeners.back());
        // Makes sure that the worker is inside a request when the scope ends, so the destructor
        // meets a transfer under way and not just a full queue.
        ASSERT_TRUE(server.waitForRequests(1));
    }
    for (const auto& listener : listeners) {
        ASSERT_TRUE(listener->waitForOutcomes(1, 5s));
        EXPECT_EQ(listener->outcomes().size(), 1U);
    }
    // The scheduled request was pushed last. Its time had not come, so it can only end with an
    // error.
    EXPECT_TRUE(listeners.back()->outcomes().front().error.hasValue());
}

// Holds the worker in the request it has begun until the client's stop has reached the worker's
// pool: the worker then goes on with the request as one that was in flight.
class HeldAtStartListener : public RecordingResponseListener {
public:
    explicit HeldAtStartListener(const RequestQueueProcessor& processor)
        : m_processor(processor)
    {
    }

    // Runs on the worker thread. It first releases the test thread and then polls once a
    // millisecond until the processor stops running. In the other order both sides would wait for
    // each other, as the test destroys the client only after waitUntilStarted() returns.
    void onStarted() override
    {
        m_started.count_down();
        while (m_processor.isRunning()) {
            std::this_thread::sleep_for(1ms);
        }
        RecordingResponseListener::onStarted();
    }

    // May be called before or after the worker gets there: once the latch is at zero, wait()
    // returns at once.
    void waitUntilStarted() { m_started.wait(); }

private:
    // Owned by the client, not by the listener. The polling loop reads it from the worker, so the
    // client has to keep its processor alive until that worker has finished.
    const RequestQueueProcessor& m_processor;
    // Counted down by each onStarted(), and a std::latch must not go below zero, so a listener of
    // this type serves one request only.
    std::latch m_started{1};
};

// A worker still sending when its client goes reads the client's pools to the end of its request:
// the client stays whole until every worker has stopped.
TEST(ThreadedHttpClientLifetime, aWorkerStillSendingWhenTheClientGoesEndsItsRequestAgainstAWholeClient)
{
    test_support::TestHttpServer server;
    server.script("GET", "/slow", {ScriptedReply::ok("s").withDelayBeforeHeaders(100ms)});
    auto client = std::make_unique<ThreadedHttpClient>(fundamentals::processSteadyClock(),
        fundamentals::Optional<std::string>(), 0, fundamentals::Optional<BytesPerSecond>(), notPaused(),
        fundamentals::Optional<std::string>(), 1);
    auto listener = std::make_shared<HeldAtStartListener>(*client->normalSet().processor);
    HttpRequest request(HttpRequest::AuthorizationMode::None, HttpRequest::Priority::Medium);
    request.method = HttpMethod::Get;
    request.endpoint.host = "127.0.0.1";
    request.endpoint.port = server.port(test_support::Listener::Http);
    request.path = "slow";
    client->senderFor(HttpRequest::QueueType::Normal).send(request, listener);
    // The worker is now held inside onStarted(), so the reset below meets a request that has
    // begun, not one still queued that could be refused.
    listener->waitUntilStarted();

    // Destroying the client stops the processor, which ends the listener's polling loop. The
    // worker then carries out the request, with its 100 ms delay, while this call is still waiting
    // for it.
    client.reset();

    // Read without a wait, because the worker must have reported its outcome before reset()
    // returned.
    ASSERT_EQ(listener->outcomes().size(), 1U);
    EXPECT_TRUE(listener->outcomes().front().succeeded());
    EXPECT_EQ(server.requestsTo("/slow").size(), 1U);
}

} // namespace
} // namespace zel::http::internals
