// Small GETs per second through the threaded HTTP client with one and with four workers against
// the loopback server, beside curl fetching the same URLs over one kept-alive connection. The
// ratios are printed; there is no floor, only the comparison.

#include "bench/BenchmarkRatio.h"

#include "zel/http/internals/ThreadedHttpClient.h"

#include "tests/support/http/RecordingResponseListener.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <QtCore/QCoreApplication>
#include <QtNetwork/QNetworkProxy>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace zel;

constexpr int requestsPerIteration = 50;

// The server is created on the first call, which main makes while scripting the reply, so both
// benchmarks fetch from the same instance and port.
test_support::TestHttpServer& server()
{
    static test_support::TestHttpServer instance;
    return instance;
}

// Static, so the reference handed to the client stays valid for as long as the client lives.
const fundamentals::PauseSignal& notPaused()
{
    static const fundamentals::PauseSignal signal;
    return signal;
}

void threadedClient(benchmark::State& state)
{
    // The last argument is the worker count from Arg, 1 or 4. Building the client before the loop
    // keeps its construction out of the measured time.
    http::internals::ThreadedHttpClient client(
        fundamentals::processSteadyClock(), {}, 0, {}, notPaused(), {}, static_cast<std::uint64_t>(state.range(0)));
    http::RequestSender& sender = client.senderFor(http::HttpRequest::QueueType::Normal);
    for (auto _ : state) {
        // A fresh listener for each iteration, so that the wait below counts the outcomes of this
        // batch alone and not those of earlier ones.
        auto listener = std::make_shared<test_support::RecordingResponseListener>();
        for (int count = 0; count < requestsPerIteration; ++count) {
            http::HttpRequest request(http::HttpRequest::AuthorizationMode::None, http::HttpRequest::Priority::Medium);
            request.method = http::HttpMethod::Get;
            request.endpoint.host = "127.0.0.1";
            request.endpoint.port = server().port(test_support::Listener::Http);
            request.path = "small";
            sender.send(request, listener);
        }
        // Sending alone does not end the iteration: it lasts until all 50 outcomes are in. The
        // limit of 60 seconds turns a stalled request into a reported error instead of a hang.
        if (!listener->waitForOutcomes(requestsPerIteration, std::chrono::seconds(60))) {
            state.SkipWithError("requests did not finish");
            break;
        }
    }
    // Makes the rate count requests, not batches: 10 iterations give 500 items.
    state.SetItemsProcessed(state.iterations() * requestsPerIteration);
}
// The wall clock is needed because the requests run on the client's workers, whose CPU time the
// benchmark thread's own would miss.
BENCHMARK(threadedClient)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void curlKeepAlive(benchmark::State& state)
{
    // One invocation for all URLs, so that curl keeps its connection alive between them.
    std::string outputs;
    // Starts at 1 because the command adds the last output option itself: 49 here and one there
    // pair with the 50 URLs. A URL without its own would print its body to standard output.
    for (int count = 1; count < requestsPerIteration; ++count) {
        outputs += " -o /dev/null";
    }
    std::string command = "curl -s" + outputs + " -o /dev/null";
    for (int count = 0; count < requestsPerIteration; ++count) {
        command += " " + server().httpUrl("/small");
    }
    // Each iteration also pays for starting a shell and curl, spread over its 50 requests.
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * requestsPerIteration);
}
BENCHMARK(curlKeepAlive)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    server().script("GET", "/small", {test_support::ScriptedReply::ok("ok")});
    // The names carry the Arg value and the "/real_time" suffix that UseRealTime adds, so they
    // must change along with the registrations above.
    return zel::bench::runAndCompare(argc, argv, "curlKeepAlive/real_time", "threadedClient/1/real_time", 0.0,
        zel::bench::MeasuredTime::Real, {{"curlKeepAlive/real_time", "threadedClient/4/real_time"}});
}
