/*
 * Drives an aggregate of a host-wide overload throttler and a per-endpoint throttler through three
 * calls: throttle asks whether a request is held, onResponse feeds back an answer, and
 * dequeueReadyRequests collects what may go. Time passes for the throttlers through the fixture's
 * advance, which shifts a steady and a system clock together, so waits are checked to the second
 * without sleeping. Requests are told apart by requestId: a test keeps the contexts it put in and
 * compares their ids with what comes out. The fallback wait is fixed at 45 seconds and its draws
 * are counted, which shows whether a Retry-After header was used.
 */
#include "zel/http/internals/RequestThrottler.h"

#include "zel/logging/LoggerConfiguration.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/FakeSteadyClock.h"
#include "tests/support/common/LogLines.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zel::http::internals {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A system clock that moves only when told.
class FakeSystemClock : public fundamentals::SimpleClock<std::chrono::system_clock> {
public:
    [[nodiscard]] time_point now() const override { return m_now; }
    // The cast is needed because system_clock may tick more coarsely than nanoseconds, and then
    // the plain addition would not compile; a remainder below one tick is cut off.
    void advance(std::chrono::nanoseconds by) { m_now += std::chrono::duration_cast<duration>(by); }

private:
    time_point m_now{std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + 12h};
};

// Only host and path vary, so two contexts with the same pair meet the same throttling rules,
// while the tests rely on each having a requestId of its own.
RequestContext throttledContextFor(const std::string& host, const std::string& path)
{
    HttpRequest request(HttpRequest::AuthorizationMode::None, HttpRequest::Priority::Medium);
    request.method = HttpMethod::Get;
    request.endpoint.scheme = Scheme::Https;
    request.endpoint.host = host;
    request.endpoint.port = std::uint16_t{443};
    request.path = QString::fromStdString(path);
    return RequestContext(std::move(request), nullptr);
}

// The context answered with the status and headers.
RequestContext answered(RequestContext context, fundamentals::Optional<int> status,
    std::vector<std::pair<std::string, std::string>> headers = {})
{
    // Without a status the response stays as constructed, which stands for a request that ended
    // without an HTTP answer.
    if (status.hasValue()) {
        context.response.status = toHttpStatusCode(status.value());
    }
    for (auto& [name, value] : headers) {
        context.response.headers.add(name, value);
    }
    // The context came in by value, so the caller's original is unchanged and can still be
    // compared or sent again.
    return context;
}

// Keeps the order of the contexts, so ElementsAre on the result checks the order of release as
// well as the set of requests.
std::vector<std::uint64_t> idsOf(const std::vector<RequestContext>& contexts)
{
    std::vector<std::uint64_t> ids;
    for (const RequestContext& context : contexts) {
        ids.push_back(context.request.requestId);
    }
    return ids;
}

// The client's throttler with fake clocks and a generator that always draws the same wait.
class RequestThrottlerTest : public ::testing::Test {
protected:
    RequestThrottlerTest()
    {
        // All members exist before this body runs, so the two log captures are already in place
        // when the loggers are configured.
        logging::setConfiguredLoggers({{"HttpTraffic", 8}});
        std::vector<std::unique_ptr<RequestThrottler>> members;
        // Both members work on the fixture's clocks, so one advance moves the waits of both. The
        // clocks are declared above m_throttler and therefore outlive it.
        members.push_back(std::make_unique<ServiceOverloadRequestThrottler>(m_steady, m_system, drawn()));
        members.push_back(std::make_unique<EndpointRequestThrottler>(m_steady, m_system, drawn()));
        m_throttler = std::make_unique<AggregateRequestThrottler>(std::move(members));
    }
    ~RequestThrottlerTest() override { logging::setConfiguredLoggers({}); }

    // Each call makes a new generator, but they all count into the one m_draws, so the count
    // covers both throttlers. The lambda holds this and must not outlive the fixture.
    RetryAfterGenerator drawn()
    {
        return [this] {
            ++m_draws;
            return 45s;
        };
    }

    // Moves the two clocks by the same amount, so a wait reckoned on either of them ends at the
    // same step of a test.
    void advance(std::chrono::milliseconds by)
    {
        m_steady.advance(by);
        m_system.advance(by);
    }

    // Throttles the request and returns whether it was held back.
    bool held(const RequestContext& context) { return m_throttler->throttle(context); }

    [[nodiscard]] std::vector<std::string> trafficLines() const { return test_support::logLines(m_traffic); }

    test_support::FakeSteadyClock m_steady;
    FakeSystemClock m_system;
    int m_draws = 0;
    std::unique_ptr<AggregateRequestThrottler> m_throttler;
    test_support::LogCapture m_traffic{"HttpTraffic"};
    test_support::LogCapture m_application{logging::defaultLoggerName()};
};

TEST_F(RequestThrottlerTest, overloadHoldsTheWholeHostAndOnlyOneControlRequestGoesAfterTheWait)
{
    const RequestContext first = throttledContextFor("api.example", "games");
    ASSERT_FALSE(held(first));
    m_throttler->onResponse(answered(first, 529, {{"retry-after", "120"}}));
    // The header name is sent in lower case and still found: its 120 seconds are used and no
    // fallback is drawn.
    EXPECT_EQ(m_draws, 0);

    const RequestContext otherPath = throttledContextFor("api.example", "users/me");
    const RequestContext samePath = throttledContextFor("api.example", "games");
    const RequestContext otherHost = throttledContextFor("cdn.example", "games");
    // The 529 came for 'games', yet another path of the host is held too and cdn.example is not.
    // otherPath is asked first and so heads the queue.
    EXPECT_TRUE(held(otherPath));
    EXPECT_TRUE(held(samePath));
    EXPECT_FALSE(held(otherHost));

    advance(119s);
    EXPECT_THAT(m_throttler->dequeueReadyRequests(), IsEmpty());
    // A newer request queues behind the older ones even once the wait is over.
    advance(1s);
    const RequestContext late = throttledContextFor("api.example", "late");
    EXPECT_TRUE(held(late));

    // The queue now holds otherPath, samePath and late in order of arrival, and just its head is
    // released.
    const auto control = m_throttler->dequeueReadyRequests();
    EXPECT_THAT(idsOf(control), ElementsAre(otherPath.request.requestId));
    // The released request is not held again when it comes to be performed.
    EXPECT_FALSE(held(control.front()));
    // Exactly one control request until its response arrives.
    advance(10s);
    EXPECT_THAT(m_throttler->dequeueReadyRequests(), IsEmpty());

    // Any answer but 529 ends the overload; the rest go at once.
    m_throttler->onResponse(answered(control.front(), 404));
    // Both come out in one pass without any time going by, unlike the endpoint throttler, which
    // spaces out its releases.
    EXPECT_THAT(
        idsOf(m_throttler->dequeueReadyRequests()), ElementsAre(samePath.request.requestId, late.request.requestId));
    EXPECT_FALSE(held(throttledContextFor("api.example", "games")));
    EXPECT_THAT(trafficLines(),
        ::testing::Contains(
            ::testing::HasSubstr("Further requests to 'api.example' will be throttled until at least")));
}

TEST_F(RequestThrottlerTest, rateLimitsHoldOnlyTheirEndpoint)
{
    // Each status gets a path of its own, such as 'limited/429', so that the throttling left by
    // one round cannot hold the requests of the next.
    for (const int status : {429, 503, 500}) {
        const std::string path = "limited/" + std::to_string(status);
        const RequestContext first = throttledContextFor("api.example", path);
        // The first request was never passed to throttle; the response alone is enough to start
        // the throttling.
        m_throttler->onResponse(answered(first, status, {{"Retry-After", "30"}}));
        EXPECT_TRUE(held(throttledContextFor("api.example", path))) << status;
        // The whole path is compared, not its beginning: 'limited/429' does not hold
        // 'limited/429/other'.
        EXPECT_FALSE(held(throttledContextFor("api.example", path + "/other"))) << status;
        EXPECT_FALSE(held(throttledContextFor("api.example", "other"))) << status;
    }
    // 529 is the host's rule only; other failures throttle nothing.
    for (const int status : {404, 401, 418}) {
        const RequestContext context = throttledContextFor("quiet.example", "p" + std::to_string(status));
        m_throttler->onResponse(answered(context, status));
        EXPECT_FALSE(held(throttledContextFor("quiet.example", "p" + std::to_string(status)))) << status;
    }
    // An empty status, where no HTTP answer came at all, throttles nothing either.
    m_throttler->onResponse(answered(throttledContextFor("quiet.example", "none"), {}));
    EXPECT_FALSE(held(throttledContextFor("quiet.example", "none")));
    // The three throttling answers carried a header and the others need no wait, so the fallback
    // was never drawn.
    EXPECT_EQ(m_draws, 0);
}

TEST_F(RequestThrottlerTest, retryAfterInSecondsIsUsedAndDatesOrGarbageDrawTheFallback)
{
    struct Case {
        std::string header; // empty: none sent
        std::chrono::seconds expectedWait;
        bool drawn;
        bool logged; // an error, or the warning that the value was held to its bound
    };
    // The date lies 10 seconds ahead of the real clock, but the expected wait is the drawn 45
    // seconds, so it is not read as a time. A missing header draws the same wait without logging
    // anything.
    const std::vector<Case> cases = {
        {"120", 120s, false, false},
        {"0", 0s, false, false},
        {"", 45s, true, false},
        {test_support::httpDate(std::chrono::system_clock::now() + 10s), 45s, true, true},
        {"soon", 45s, true, true},
        // An unbounded value would block the host for ever; it is held to the parser's bound.
        {"9223372036854775807", 3600s, false, true},
    };
    int index = 0;
    for (const Case& each : cases) {
        // A new host for each row keeps one row's overload away from the next.
        const std::string host = "host" + std::to_string(index++) + ".example";
        const int drawsBefore = m_draws;
        // A capture made for each row sees just the lines of that row, while m_draws runs on
        // through all rows and is compared by difference.
        test_support::LogCapture errors(logging::defaultLoggerName());
        std::vector<std::pair<std::string, std::string>> headers;
        if (!each.header.empty()) {
            headers.emplace_back("Retry-After", each.header);
        }
        m_throttler->onResponse(answered(throttledContextFor(host, "x"), 529, headers));
        EXPECT_EQ(m_draws - drawsBefore, each.drawn ? 1 : 0) << each.header;
        EXPECT_EQ(!errors.texts().empty(), each.logged) << each.header;

        const RequestContext waiting = throttledContextFor(host, "y");
        // A wait of 0 seconds holds nothing, so there is nothing to release in that row.
        EXPECT_EQ(held(waiting), each.expectedWait > 0s) << each.header;
        if (each.expectedWait > 0s) {
            // The end of the wait is included: with '120' nothing goes after 119 seconds and the
            // request goes at exactly 120.
            advance(each.expectedWait - 1s);
            EXPECT_THAT(m_throttler->dequeueReadyRequests(), IsEmpty()) << each.header;
            advance(1s);
            EXPECT_THAT(idsOf(m_throttler->dequeueReadyRequests()), ElementsAre(waiting.request.requestId))
                << each.header;
            // Answering the control request ends this host's overload, and the empty pass shows
            // that nothing stays queued to turn up in the next row.
            m_throttler->onResponse(answered(waiting, 200));
            EXPECT_THAT(m_throttler->dequeueReadyRequests(), IsEmpty());
        }
    }
}

TEST_F(RequestThrottlerTest, endpointReleasesOnePer250MillisecondsAfterTheControlRequestSucceeds)
{
    const RequestContext first = throttledContextFor("api.example", "items");
    m_throttler->onResponse(answered(first, 429, {{"Retry-After", "5"}}));
    std::vector<RequestContext> waiting;
    for (int count = 0; count < 6; ++count) {
        waiting.push_back(throttledContextFor("api.example", "items"));
        ASSERT_TRUE(held(waiting.back()));
    }
    advance(5s);
    const auto control = m_throttler->dequeueReadyRequests();
    ASSERT_THAT(idsOf(control), ElementsAre(waiting[0].request.requestId));

    // A failure that is not a rate limit keeps probing: the next pass sends another single request.
    m_throttler->onResponse(answered(control.front(), 404));
    // The host's overload ends with any answer but 529; here a 404 does not end the probing, so
    // the other four requests stay queued.
    const auto secondControl = m_throttler->dequeueReadyRequests();
    ASSERT_THAT(idsOf(secondControl), ElementsAre(waiting[1].request.requestId));

    // This 200 switches from single probes to release by time, and the 250 ms steps are counted
    // from here.
    m_throttler->onResponse(answered(secondControl.front(), 200));
    advance(100ms);
    // 100 ms hold no whole step of 250 ms, so the pass runs and logs a count of 0.
    EXPECT_THAT(m_throttler->dequeueReadyRequests(), IsEmpty());
    EXPECT_THAT(trafficLines(), ::testing::Contains("Dequeued 0 ready request(s) for 'api.example/items'."));
    advance(500ms); // 600 ms since the response
    // 600 / 250 gives two whole steps, hence two requests in order of arrival.
    EXPECT_THAT(idsOf(m_throttler->dequeueReadyRequests()),
        ElementsAre(waiting[2].request.requestId, waiting[3].request.requestId));
    // Counted anew at each pass from the latest response: 900 ms allow 3, two are left.
    advance(300ms);
    EXPECT_THAT(idsOf(m_throttler->dequeueReadyRequests()),
        ElementsAre(waiting[4].request.requestId, waiting[5].request.requestId));
    // With the queue emptied the endpoint is free, and a new request passes without being queued.
    EXPECT_FALSE(held(throttledContextFor("api.example", "items")));
}

TEST_F(RequestThrottlerTest, aThrottlingAnswerToTheControlRequestThrottlesAgainAndRequeuesReleasedRequests)
{
    const RequestContext first = throttledContextFor("api.example", "items");
    // A 503 without a header takes the fallback, so the wait is the drawn 45 seconds.
    m_throttler->onResponse(answered(first, 503));
    EXPECT_EQ(m_draws, 1);
    const RequestContext a = throttledContextFor("api.example", "items");
    const RequestContext b = throttledContextFor("api.example", "items");
    ASSERT_TRUE(held(a));
    ASSERT_TRUE(held(b));
    advance(45s);
    const auto control = m_throttler->dequeueReadyRequests();
    ASSERT_THAT(idsOf(control), ElementsAre(a.request.requestId));

    // The answer to the control request starts a new wait of 10 seconds from its header, and b
    // stays queued throughout.
    m_throttler->onResponse(answered(control.front(), 429, {{"Retry-After", "10"}}));
    // Released earlier but not performed yet: it queues again.
    EXPECT_TRUE(held(control.front()));
    advance(9s);
    EXPECT_THAT(m_throttler->dequeueReadyRequests(), IsEmpty());
    advance(1s);
    // b was already waiting when a was put back, so b is now at the head and becomes the next
    // control request.
    EXPECT_THAT(idsOf(m_throttler->dequeueReadyRequests()), ElementsAre(b.request.requestId));
}

TEST_F(RequestThrottlerTest, aSuccessForAKeyThatWasNeverThrottledChangesAndLogsNothing)
{
    const RequestContext context = throttledContextFor("api.example", "items");
    m_throttler->onResponse(answered(context, 200));
    EXPECT_THAT(m_throttler->dequeueReadyRequests(), IsEmpty());
    // Other tests of this fixture do find lines in this capture, so an empty one means that
    // nothing was logged.
    EXPECT_THAT(trafficLines(), IsEmpty());
    EXPECT_FALSE(held(context));
}

TEST(RandomRetryAfterGenerator, drawsWithinTheBoundsBothIncluded)
{
    const RetryAfterGenerator generator = createRandomRetryAfterGenerator(30s, 32s);
    std::set<std::int64_t> seen;
    // If the three values are equally likely, 300 draws miss one of them with a chance of about 3
    // × (2/3)^300, too small to matter.
    for (int draw = 0; draw < 300; ++draw) {
        const auto value = generator();
        ASSERT_GE(value, 30s);
        ASSERT_LE(value, 32s);
        seen.insert(value.count());
    }
    EXPECT_EQ(seen.size(), 3U);
    // Equal bounds are allowed and leave a single possible value.
    const RetryAfterGenerator fixed = createRandomRetryAfterGenerator(7s, 7s);
    EXPECT_EQ(fixed(), 7s);
}

} // namespace
} // namespace zel::http::internals
