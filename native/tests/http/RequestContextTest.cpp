/*
 * Checks how a request context turns a finished Qt reply, an SSL failure or an exception into the
 * response, error and log lines the client works with. The tests of replies fetch a URL from a
 * local server with a plain network manager, build the context separately and hand the finished
 * reply to fillFromReply. Where caching is tested, storeETag follows, because it works on the
 * status that fillFromReply left. Captures of the default logger and of HttpTraffic show which
 * text goes to which log. The body logging tests run in processes of their own, since they write
 * the process's environment file.
 */
#include "zel/http/internals/RequestContext.h"

#include "zel/etags_caching/ETagsDb.h"
#include "zel/http/internals/ReplyErrors.h"
#include "zel/logging/LoggerConfiguration.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/sql_fundamentals/DatabaseStream.h"

#include "tests/etags_caching/ETagsFixture.h"
#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/FreshProcess.h"
#include "tests/support/common/LogLines.h"
#include "tests/support/common/Waiting.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaEnum>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QTcpServer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::http::internals {
namespace {

using ErrorType = ResponseListener::ErrorType;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// A GET (or HEAD) of the URL on a new request; the reply finished, its body not yet read.
struct Exchange {
    // The manager is the Qt parent of the reply it creates. Members are destroyed in reverse
    // order, so the reply goes first and leaves its parent's children; with the two swapped, the
    // manager would delete the reply and the unique_ptr would delete it again.
    std::unique_ptr<QNetworkAccessManager> manager = std::make_unique<QNetworkAccessManager>();
    std::unique_ptr<QNetworkReply> reply;
    std::vector<QSslError> sslErrors;
};

// Sends the GET and runs the event loop until the reply is finished, so that callers can read its
// error, headers and body at once. The SSL handler collects the errors without ignoring them, so a
// certificate that fails the check still fails the reply.
Exchange exchange(const std::string& url)
{
    Exchange result;
    QNetworkReply* reply = result.manager->get(QNetworkRequest(QUrl(QString::fromStdString(url))));
    QObject::connect(reply, &QNetworkReply::sslErrors,
        [&result](const QList<QSslError>& errors) { result.sslErrors.assign(errors.begin(), errors.end()); });
    EXPECT_TRUE(test_support::processEventsUntil([reply] { return reply->isFinished(); })) << url;
    result.reply.reset(reply);
    return result;
}

// Builds a context without sending anything and without a listener. The path is given without its
// leading slash, while the URLs passed to exchange carry it: "missing" here belongs to "/missing"
// on the server.
RequestContext contextFor(const test_support::TestHttpServer& server, const std::string& path)
{
    HttpRequest request(HttpRequest::AuthorizationMode::None, HttpRequest::Priority::Medium);
    request.method = HttpMethod::Get;
    request.endpoint.host = "127.0.0.1";
    request.endpoint.port = server.port(test_support::Listener::Http);
    request.path = QString::fromStdString(path);
    return RequestContext(std::move(request), nullptr);
}

TEST(RequestContextErrors, theErrorsThatDecideWhatFollowsMapAsTheClientNeeds)
{
    // Each row gives one Qt code and the error expected while the processor is running and after
    // it has stopped. RemoteHostClosedError, for example, is BrokenDueToPauseOrAbort in the first
    // case and Other in the second.
    struct Row {
        QNetworkReply::NetworkError code;
        ErrorType running;
        ErrorType stopped;
    };
    // A timeout is retried by the blocking layer; a pause or abort ends it; a connection closed
    // under a running processor is taken for a pause, under a stopped one it is a failure.
    const std::vector<Row> table = {
        {QNetworkReply::TimeoutError, ErrorType::Timeout, ErrorType::Timeout},
        {QNetworkReply::OperationCanceledError, ErrorType::BrokenDueToPauseOrAbort, ErrorType::BrokenDueToPauseOrAbort},
        {QNetworkReply::RemoteHostClosedError, ErrorType::BrokenDueToPauseOrAbort, ErrorType::Other},
        {QNetworkReply::NetworkSessionFailedError, ErrorType::BrokenDueToPauseOrAbort,
            ErrorType::ConnectionProblemError},
        {QNetworkReply::HostNotFoundError, ErrorType::HostNotFound, ErrorType::HostNotFound},
        {QNetworkReply::ConnectionRefusedError, ErrorType::ServerProblemError, ErrorType::ServerProblemError},
    };
    // The capture starts before the loop, so the emptiness check after it covers all twelve calls:
    // a code that has a mapping must not log anything.
    test_support::LogCapture log(logging::defaultLoggerName());
    for (const Row& row : table) {
        EXPECT_EQ(determineListenerErrorType(row.code, true), row.running) << row.code;
        EXPECT_EQ(determineListenerErrorType(row.code, false), row.stopped) << row.code;
    }
    EXPECT_TRUE(log.texts().empty());

    // A code without a mapping falls back to Other even with a running processor, and is not taken
    // for a pause. The critical line names the number, so that the gap can be found from the log.
    EXPECT_EQ(determineListenerErrorType(199, true), ErrorType::Other);
    EXPECT_TRUE(log.contains(
        "Failed to find the mapping of a Qt error number 199 to a response error type.", Poco::Message::PRIO_CRITICAL));
}

TEST(RequestContextErrors, everyQtErrorMapsWithinTheRulesOfTheBlockingLayer)
{
    // The codes come from Qt's own meta-object, so an error that a newer Qt adds is held to these
    // rules without a change here. The table in the test above pins exact results; this one pins
    // only relations that hold for each failure.
    const QMetaEnum errors = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    for (int index = 0; index < errors.keyCount(); ++index) {
        const int code = errors.value(index);
        if (code == QNetworkReply::NoError) {
            continue;
        }
        // Both states are asked for the same code because the rules compare them: a running
        // processor may differ from a stopped one only by answering BrokenDueToPauseOrAbort.
        const ErrorType running = determineListenerErrorType(code, true);
        const ErrorType stopped = determineListenerErrorType(code, false);
        // Only the client's own cancel is a pause or abort once the processor has stopped.
        EXPECT_EQ(stopped == ErrorType::BrokenDueToPauseOrAbort, code == QNetworkReply::OperationCanceledError)
            << errors.key(index);
        // A running processor turns a failure into a pause or abort, never into another failure.
        EXPECT_TRUE(running == stopped || running == ErrorType::BrokenDueToPauseOrAbort) << errors.key(index);
        // Only a timed-out reply is retried as a timeout.
        EXPECT_EQ(running == ErrorType::Timeout, code == QNetworkReply::TimeoutError) << errors.key(index);
        EXPECT_EQ(stopped == ErrorType::Timeout, code == QNetworkReply::TimeoutError) << errors.key(index);
    }
}

// Gives each test a server and two log captures. Members are constructed before the constructor's
// body and destroyed after the destructor's, so both captures exist while HttpTraffic is
// configured at level 8, and the configuration is emptied again before they go.
class RequestContextTest : public ::testing::Test {
protected:
    RequestContextTest() { logging::setConfiguredLoggers({{"HttpTraffic", 8}}); }
    ~RequestContextTest() override { logging::setConfiguredLoggers({}); }

    [[nodiscard]] std::vector<std::string> lines() const { return test_support::logLines(m_log); }
    [[nodiscard]] std::vector<std::string> trafficLines() const { return test_support::logLines(m_traffic); }

    test_support::TestHttpServer m_server;
    // The two logs are captured apart because the tests tell them apart: the summary of a failure
    // is expected in the default logger, the text of the exception and the description of SSL
    // errors in HttpTraffic.
    test_support::LogCapture m_log{logging::defaultLoggerName()};
    test_support::LogCapture m_traffic{"HttpTraffic"};
};

// Qt reports a 404 as an error of the reply, but the server did answer. The context therefore
// keeps status and body and leaves its error unset; the caller decides what the status means.
TEST_F(RequestContextTest, aNotFoundReplyCarriesItsStatusAndBodyWithoutAnError)
{
    m_server.script(
        "GET", "/missing", {test_support::ScriptedReply::ofStatus(404, "no such thing").withHeader("X-Trace", "t1")});
    RequestContext context = contextFor(m_server, "missing");
    const Exchange done = exchange(m_server.httpUrl("/missing"));
    ASSERT_EQ(done.reply->error(), QNetworkReply::ContentNotFoundError);
    context.fillFromReply(done.reply->readAll(), *done.reply, true);

    EXPECT_FALSE(context.error.hasValue());
    ASSERT_TRUE(context.response.status.hasValue());
    EXPECT_EQ(context.response.status.value(), HttpStatusCode::NotFound);
    EXPECT_EQ(context.response.body, "no such thing");
    // The server sent the header as X-Trace; the lookup in lower case shows that the case of a
    // header name does not matter.
    EXPECT_EQ(context.response.header("x-trace"), "t1");
    EXPECT_EQ(context.response.requestId, context.request.requestId);
}

TEST_F(RequestContextTest, aRefusedConnectionHasNeitherStatusNorBody)
{
    // A port that was free a moment ago and on which nobody listens now.
    QTcpServer probe;
    // Listening without a port lets the system choose a free one. Closing the probe frees it
    // again, so the connection below is refused at once instead of running into a timeout.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const std::uint16_t port = probe.serverPort();
    probe.close();
    // This context names the running server, not the closed port. That is enough here, because the
    // outcome is taken from the reply that fillFromReply is given.
    RequestContext context = contextFor(m_server, "x");
    const Exchange done = exchange("http://127.0.0.1:" + std::to_string(port) + "/x");
    ASSERT_EQ(done.reply->error(), QNetworkReply::ConnectionRefusedError);
    // The body is deliberately not empty: a refused connection delivers no bytes, so only invented
    // ones can show that fillFromReply drops the body when the request failed.
    context.fillFromReply("bytes that were read", *done.reply, true);

    ASSERT_TRUE(context.error.hasValue());
    EXPECT_EQ(context.error.value(), ErrorType::ServerProblemError);
    EXPECT_FALSE(context.response.status.hasValue());
    EXPECT_TRUE(context.response.body.isEmpty());
}

TEST_F(RequestContextTest, tlsErrorsAreReportedAndFailTheRequest)
{
    m_server.script("GET", "/secure", {test_support::ScriptedReply::ok("secret")});
    RequestContext context = contextFor(m_server, "secure");
    // The test CA is not installed here, so the server's certificate is not trusted.
    const Exchange done = exchange(m_server.httpsUrl("/secure"));
    ASSERT_FALSE(done.sslErrors.empty());
    const QList<QSslError> errors(done.sslErrors.begin(), done.sslErrors.end());
    // The two handlers are called by hand, in the order in which Qt reports a failed handshake:
    // first the certificate errors, then the error of the reply. The context is filled last, once
    // the reply is finished.
    onReplySslErrors(context.request.requestId, "Normal", errors);
    onReplyErrorOccurred(context.logUrlText, context.request.requestId, "Normal", done.reply->error(), *done.reply);
    context.fillFromReply(done.reply->readAll(), *done.reply, true);

    EXPECT_EQ(done.reply->error(), QNetworkReply::SslHandshakeFailedError);
    ASSERT_TRUE(context.error.hasValue());
    EXPECT_EQ(context.error.value(), ErrorType::ServerProblemError);
    EXPECT_TRUE(context.response.body.isEmpty());
    const std::string id = std::to_string(context.request.requestId);
    // Only the first code is compared, since several errors may be listed between the quotes.
    // Taking front() relies on the assertion above that at least one SSL error arrived.
    EXPECT_THAT(lines(),
        Contains(HasSubstr("Reply ID " + id + " had an SSL error, Qt SSL error codes '"
            + std::to_string(static_cast<int>(errors.front().error())))));
    EXPECT_THAT(lines(), Contains(HasSubstr("' in the 'Normal' processor.")));
    // SslHandshakeFailedError has the value 6 in Qt's enum, which is the code expected in this
    // line.
    EXPECT_THAT(lines(),
        Contains("Request URL '" + context.logUrlText + "', reply ID " + id
            + " had an error, Qt error code 6 in the 'Normal' processor."));
    EXPECT_THAT(trafficLines(),
        Contains(
            "Additional details about SSL error codes from reply with ID " + id + ": " + describeSslErrors(errors)));
    // An empty list gives an empty text, not a heading without entries.
    EXPECT_EQ(describeSslErrors({}), "");
}

// The first error recorded in a context wins, and the state of the processor decides what an
// exception becomes: Other while it runs, BrokenDueToPauseOrAbort once it is stopping. The log
// wording differs in the same way, so a stop does not read like a failure.
TEST_F(RequestContextTest, exceptionsBecomeTheErrorOnceAndAreLoggedByTheProcessorState)
{
    RequestContext running = contextFor(m_server, "a");
    running.recordException(std::runtime_error("first failure"), true);
    // The second exception finds the error already set. It must leave the value alone, and a line
    // in the default log tells that it was not recorded.
    running.recordException(std::runtime_error("second failure"), true);
    ASSERT_TRUE(running.error.hasValue());
    EXPECT_EQ(running.error.value(), ErrorType::Other);
    EXPECT_THAT(lines(), Contains("Context error already set. Exception error is Other."));
    EXPECT_THAT(lines(),
        Contains(HasSubstr("An error occurred, Other, while performing request (requestId: "
            + std::to_string(running.request.requestId) + ") for URL '" + running.logUrlText + "' after ")));
    EXPECT_THAT(trafficLines(), Contains("An error occurred during request processing. first failure"));

    RequestContext stopped = contextFor(m_server, "b");
    // The running context above has no send time and this one has: the message with the elapsed
    // time is expected in both cases.
    stopped.sendTime = std::int64_t{0};
    stopped.recordException(std::runtime_error("while stopping"), false);
    ASSERT_TRUE(stopped.error.hasValue());
    EXPECT_EQ(stopped.error.value(), ErrorType::BrokenDueToPauseOrAbort);
    EXPECT_THAT(lines(),
        Contains(HasSubstr("Network exception occurred while aborting/pausing a request (requestId: "
            + std::to_string(stopped.request.requestId) + "), url: " + stopped.logUrlText + ", after: ")));

    // A network error set earlier is kept.
    RequestContext timedOut = contextFor(m_server, "c");
    // With a stopped processor the exception alone would give BrokenDueToPauseOrAbort. That
    // Timeout remains shows that the earlier error is not overwritten, which matters because a
    // timeout is retried and an abort is not.
    timedOut.error = ErrorType::Timeout;
    timedOut.recordException(std::runtime_error("late"), false);
    EXPECT_EQ(timedOut.error.value(), ErrorType::Timeout);

    // determineResponseErrorType is given the processor's state but no exception, and yet its log
    // line carries the text "being handled". It works on the exception currently being handled, so
    // it has to be called from within a catch block.
    try {
        throw std::logic_error("being handled");
    } catch (const std::exception&) {
        EXPECT_EQ(determineResponseErrorType(true), ErrorType::Other);
        EXPECT_EQ(determineResponseErrorType(false), ErrorType::BrokenDueToPauseOrAbort);
    }
    EXPECT_THAT(trafficLines(), Contains("An error occurred during request processing. being handled"));
}

// A copy has its own texts but shares the processing state, so an abort through one copy reaches
// the others, such as the copy that a worker holds. A move takes the texts and the send time away
// from the source.
TEST_F(RequestContextTest, copiesShareTheRequestStateAndMovesLeaveTheSourceEmpty)
{
    RequestContext original = contextFor(m_server, "path");
    // Set so that the move has a value to carry over: a plain moved-from optional could still
    // report one, while this source must end without it.
    original.sendTime = std::int64_t{5};
    const RequestContext copy = original;
    original.request.processingState->abort();
    EXPECT_TRUE(copy.request.processingState->isAborted());
    EXPECT_EQ(copy.urlText, original.urlText);

    RequestContext moved = std::move(original);
    EXPECT_EQ(moved.urlText, copy.urlText);
    EXPECT_TRUE(moved.sendTime.hasValue());
    // NOLINTBEGIN(bugprone-use-after-move): the moved-from state is what is checked.
    EXPECT_TRUE(original.urlText.empty());
    EXPECT_TRUE(original.logUrlText.empty());
    EXPECT_FALSE(original.sendTime.hasValue());
    EXPECT_FALSE(original.eTag.hasValue());
    // NOLINTEND(bugprone-use-after-move)
}

// Writes the process's environment.json with the traffic channel at the level.
void enableTrafficChannel(int level)
{
    const std::string& path = service_library::vessaEnvironmentFilePath();
    // An output stream creates a file but no directories, so the directory has to exist before the
    // file is opened.
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    // The stream is a temporary. It is destroyed at the end of this statement, which flushes and
    // closes the file, so its content is complete when the function returns.
    std::ofstream(path) << R"({"loggingChannels": [{"name": "HttpTraffic", "level": )" << level << "}]}";
}

TEST(RequestContextBodyLogging, onlyJsonBodiesAreWrittenAndTheirSecretsShortened)
{
    // The environment file and the logger configuration belong to the whole process, so the test
    // gets one of its own. The file is written before the loggers are configured and before the
    // first reply is filled in.
    test_support::runInFreshProcess([] {
        enableTrafficChannel(8);
        logging::setConfiguredLoggers({{"HttpTraffic", 8}});
        test_support::TestHttpServer server;
        const std::string token = "abcdefghijklmnopqrstuvwxyz0123456789";
        // The content type has capitals and a charset parameter: it must still count as JSON. The
        // body pairs a secret with a harmless field, so the test can see that the one is shortened
        // while the other stays readable.
        server.script("GET", "/json",
            {test_support::ScriptedReply::ok(
                R"({"access_token":")" + token + R"(","name":"visible"})", "Application/JSON; charset=utf-8")});
        server.script("GET", "/html", {test_support::ScriptedReply::ok("<p>" + token + "</p>", "text/html")});
        server.script("GET", "/empty", {test_support::ScriptedReply::ok("", "application/json")});
        test_support::LogCapture traffic("HttpTraffic");

        // The order matters below: body lines appear in the order of the requests, so the first
        // belongs to "json" and the second to "empty", as "html" writes none.
        for (const std::string path : {"json", "html", "empty"}) {
            RequestContext context = contextFor(server, path);
            const Exchange done = exchange(server.httpUrl("/" + path));
            context.fillFromReply(done.reply->readAll(), *done.reply, true);
        }
        const std::vector<std::string> lines = test_support::logLines(traffic);
        std::vector<std::string> bodies;
        for (const std::string& line : lines) {
            // Checked on each traffic line and not just on the bodies, so the whole token may not
            // slip out through a header or summary line either.
            EXPECT_THAT(line, Not(HasSubstr(token)));
            if (line.starts_with("[HTTP RESPONSE BODY]")) {
                bodies.push_back(line);
            }
        }
        // Three replies give two body lines. This is an assertion because the indexes below need
        // both lines to exist.
        ASSERT_EQ(bodies.size(), 2U);
        EXPECT_THAT(bodies[0], HasSubstr("visible"));
        // An empty JSON body is still logged, with a marker in its place, so that it can be told
        // from a body that was left out because of its type.
        EXPECT_THAT(bodies[1], ::testing::EndsWith("]\n[EMPTY]"));
        EXPECT_THAT(lines, Contains(::testing::StartsWith("Reply:\n")));
    });
}

TEST(RequestContextBodyLogging, atInformationLevelNoBodyIsWritten)
{
    test_support::runInFreshProcess([] {
        // The file says 6 while the logger itself is configured at 8. The logger would thus let
        // the body through, and it is the level from the file that keeps it out. The "Reply:" line
        // is still expected, which rules out a log that is merely silent.
        enableTrafficChannel(6);
        logging::setConfiguredLoggers({{"HttpTraffic", 8}});
        test_support::TestHttpServer server;
        server.script("GET", "/json", {test_support::ScriptedReply::ok(R"({"a":1})", "application/json")});
        test_support::LogCapture traffic("HttpTraffic");
        RequestContext context = contextFor(server, "json");
        const Exchange done = exchange(server.httpUrl("/json"));
        context.fillFromReply(done.reply->readAll(), *done.reply, true);
        const std::vector<std::string> lines = test_support::logLines(traffic);
        EXPECT_THAT(lines, Contains(::testing::StartsWith("Reply:\n")));
        EXPECT_THAT(lines, Not(Contains(::testing::StartsWith("[HTTP RESPONSE BODY]"))));
    });
}

// The ETag database of the suffix "test" with its table; a server that answers by entity tag.
class RequestContextETagTest : public etags_caching::test_support::ETagsTest {
protected:
    RequestContextETagTest() { logging::setConfiguredLoggers({{"HttpTraffic", 8}}); }
    ~RequestContextETagTest() override { logging::setConfiguredLoggers({}); }

    // A context for the path that asks for caching, answered by the server.
    RequestContext answered(const std::string& path, const std::string& sentTag, const QByteArray& cachedBody)
    {
        // The request is sent by hand and the context is filled from its reply, ready for
        // storeETag. The context gets an ETag even when no tag is sent, because stored() needs the
        // URL hash in it.
        RequestContext context = contextFor(m_server, path);
        context.request.eTagCachingEnabled = true;
        context.eTag = etags_caching::ETag(
            context.urlText, sentTag, cachedBody, etags_caching::RequestTime(std::chrono::seconds(1'700'000'000)));
        QNetworkRequest request(QUrl(QString::fromStdString(m_server.httpUrl("/" + path))));
        // An empty tag sends no If-None-Match header, as on the first request for a URL.
        if (!sentTag.empty()) {
            request.setRawHeader("If-None-Match", QByteArray::fromStdString(sentTag));
        }
        // This deletes the reply of the previous call. A test must therefore finish storeETag for
        // one context before it asks for the next.
        m_exchange.reply.reset(m_exchange.manager->get(request));
        EXPECT_TRUE(test_support::processEventsUntil([this] { return m_exchange.reply->isFinished(); }));
        context.fillFromReply(m_exchange.reply->readAll(), *m_exchange.reply, true);
        return context;
    }

    // The stored row of the context's URL, or nothing.
    fundamentals::Optional<etags_caching::ETag> stored(const RequestContext& context)
    {
        // A second connection reads the table, so the row is seen as any later request would see
        // it. The lookup needs only the URL hash; retrieve fills in the rest. A failed read also
        // counts as nothing stored.
        etags_caching::ETagsDb database("test", suffix);
        etags_caching::ETag row(
            etags_caching::ETag::fromHash, context.eTag.value().requestUrlHash(), "", "", etags_caching::RequestTime());
        if (row.retrieve(database.session()).result != sql_fundamentals::DatabaseOperationResult::Retrieved) {
            return {};
        }
        return row;
    }

    test_support::TestHttpServer m_server;
    Exchange m_exchange;
    test_support::LogCapture m_traffic{"HttpTraffic"};
};

TEST_F(RequestContextETagTest, aNotModifiedAnswerToAKnownTagBecomesTheCachedBody)
{
    createTable();
    m_server.handle("GET", "/cached", test_support::answerWithETag("\"v1\"", "fresh body"));
    RequestContext context = answered("cached", "\"v1\"", "cached body");
    // The status is 304 until storeETag runs. That call replaces it with 200 and puts the cached
    // body in, so the caller need not know that the server sent none.
    ASSERT_EQ(context.response.status.value(), HttpStatusCode::NotModified);
    context.storeETag(*m_exchange.reply, std::string("test"));
    EXPECT_EQ(context.response.status.value(), HttpStatusCode::Ok);
    EXPECT_EQ(context.response.body, "cached body");
    const auto row = stored(context);
    ASSERT_TRUE(row.hasValue());
    EXPECT_EQ(row.value().eTag(), "\"v1\"");
    // The context started with the fixed request time 1,700,000,000. A later time in the row shows
    // that it was written with the time of this use.
    EXPECT_GT(row.value().requestedAt(), etags_caching::RequestTime(std::chrono::seconds(1'700'000'000)));
}

TEST_F(RequestContextETagTest, aNotModifiedAnswerWithoutASentTagStaysAndIsWarnedAbout)
{
    createTable();
    // The server answers 304 although no tag was sent. There is no cached body to put in its
    // place, so the status must stay as it is.
    m_server.script("GET", "/odd", {test_support::ScriptedReply::ofStatus(304)});
    RequestContext context = answered("odd", "", "");
    context.storeETag(*m_exchange.reply, std::string("test"));
    EXPECT_EQ(context.response.status.value(), HttpStatusCode::NotModified);
    EXPECT_THAT(applicationLines(),
        Contains("Received HTTP 304 (Not Modified) without sending an ETag for request ["
            + std::to_string(context.request.requestId) + "] '" + context.logUrlText + "'."));
}

TEST_F(RequestContextETagTest, newTagsAreStoredFor200And202Only)
{
    createTable();
    struct Case {
        int status;
        bool stored;
    };
    for (const Case each : {Case{200, true}, Case{202, true}, Case{201, false}}) {
        // Each status gets a path of its own, and so a row of its own. With a shared path the 201
        // case would find the row that the 200 case had stored.
        const std::string path = "tagged" + std::to_string(each.status);
        m_server.script("GET", "/" + path,
            {test_support::ScriptedReply::ofStatus(each.status, "body").withHeader("ETag", "\"t\"")});
        RequestContext context = answered(path, "", "");
        context.storeETag(*m_exchange.reply, std::string("test"));
        EXPECT_EQ(stored(context).hasValue(), each.stored) << each.status;
    }
    m_server.script("GET", "/untagged", {test_support::ScriptedReply::ok("body")});
    RequestContext untagged = answered("untagged", "", "");
    untagged.storeETag(*m_exchange.reply, std::string("test"));
    EXPECT_THAT(test_support::logLines(m_traffic),
        Contains("Received no ETag for request [" + std::to_string(untagged.request.requestId) + "] '"
            + untagged.logUrlText + "'."));
}

// No table is created here. The last check finds no database file at all, so neither call has even
// opened the database.
TEST_F(RequestContextETagTest, withoutASuffixOrForOtherRequestsNothingOfTheCacheHappens)
{
    m_server.handle("GET", "/cached", test_support::answerWithETag("\"v1\"", "fresh body"));
    RequestContext context = answered("cached", "\"v1\"", "cached body");
    context.storeETag(*m_exchange.reply, {});
    EXPECT_EQ(context.response.status.value(), HttpStatusCode::NotModified);

    RequestContext uncached = answered("cached", "\"v1\"", "cached body");
    // Caching is turned off only after the reply has arrived, so this flag is the one thing that
    // separates the call from one that would use the cache.
    uncached.request.eTagCachingEnabled = false;
    uncached.storeETag(*m_exchange.reply, std::string("test"));
    EXPECT_EQ(uncached.response.status.value(), HttpStatusCode::NotModified);
    EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(RequestContextETagTest, aFailingDatabaseStillAnswersFromTheCache)
{
    // A file without the table: every store fails.
    zel::test_support::SqliteConnection(path()).execute("CREATE TABLE Other(x INTEGER);");
    m_server.handle("GET", "/cached", test_support::answerWithETag("\"v1\"", "fresh body"));
    RequestContext context = answered("cached", "\"v1\"", "cached body");
    context.storeETag(*m_exchange.reply, std::string("test"));
    // The cached body is already in memory, so a store that fails costs only the updated row. The
    // caller gets the full answer and the failure goes to the log.
    EXPECT_EQ(context.response.status.value(), HttpStatusCode::Ok);
    EXPECT_EQ(context.response.body, "cached body");
    EXPECT_THAT(applicationLines(),
        Contains(HasSubstr("Can't store eTag to database during performRequest. Database access failed. ")));
}

} // namespace
} // namespace zel::http::internals
