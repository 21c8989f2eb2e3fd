#include "zel/http/HttpRequest.h"

#include "tests/support/common/FreshProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zel::http {
namespace {

using namespace std::chrono_literals;
using Mode = HttpRequest::AuthorizationMode;
using Priority = HttpRequest::Priority;

HttpRequest serviceRequest()
{
    HttpRequest request(Mode::Header, Priority::High);
    request.method = HttpMethod::Post;
    request.endpoint = ServiceEndpoint{Scheme::Https, "accounts.example.com", std::uint16_t{443}};
    request.path = "realms/vhz/token";
    return request;
}

TEST(HttpRequestTest, aNewRequestHasTheDocumentedDefaults)
{
    const HttpRequest request(Mode::None, Priority::Medium);
    EXPECT_EQ(request.version, HttpVersion::Http11);
    EXPECT_EQ(request.method, HttpMethod::Unknown);
    EXPECT_EQ(request.endpoint, (ServiceEndpoint{Scheme::Http, "", std::uint16_t{80}}));
    EXPECT_EQ(request.timeout, 10s);
    EXPECT_EQ(request.acceptedEncodings, 3U);
    EXPECT_EQ(acceptedEncodingsText(request.acceptedEncodings), "gzip, deflate");
    EXPECT_EQ(request.queueType, HttpRequest::QueueType::Normal);
    EXPECT_FALSE(request.filler.hasValue());
    EXPECT_FALSE(request.eTagCachingEnabled);
    EXPECT_TRUE(request.headers.empty());
    EXPECT_TRUE(request.query.empty());
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(request.authorizationMode, Mode::None);
    EXPECT_EQ(request.priority, Priority::Medium);
    ASSERT_NE(request.processingState, nullptr);
    EXPECT_FALSE(request.processingState->isAbortedOrPaused());
}

TEST(HttpRequestTest, theFirstRequestOfAProcessHasIdOne)
{
    test_support::runInFreshProcess([] {
        const HttpRequest first(Mode::None, Priority::Medium);
        EXPECT_EQ(first.requestId, 1U);
    });
}

TEST(HttpRequestTest, idsAreConsecutiveAndCarriedByCopiesAndMoves)
{
    const HttpRequest first(Mode::None, Priority::Low);
    const HttpRequest second(Mode::None, Priority::Low);
    EXPECT_EQ(second.requestId, first.requestId + 1);

    HttpRequest copy = first;
    EXPECT_EQ(copy.requestId, first.requestId);
    HttpRequest assigned(Mode::None, Priority::Low);
    assigned = second;
    EXPECT_EQ(assigned.requestId, second.requestId);
    const HttpRequest moved = std::move(copy);
    EXPECT_EQ(moved.requestId, first.requestId);
}

TEST(HttpRequestTest, idsTakenOnManyThreadsAreDistinct)
{
    constexpr int threadCount = 4;
    constexpr int perThread = 500;
    std::vector<std::vector<std::uint64_t>> ids(threadCount);
    std::vector<std::thread> threads;
    for (int index = 0; index < threadCount; ++index) {
        threads.emplace_back([&ids, index] {
            for (int count = 0; count < perThread; ++count) {
                ids[index].push_back(HttpRequest(Mode::None, Priority::Low).requestId);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<std::uint64_t> all;
    for (const auto& some : ids) {
        all.insert(all.end(), some.begin(), some.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.back() - all.front(), static_cast<std::uint64_t>(threadCount * perThread - 1));
}

TEST(HttpRequestTest, anAbortThroughAnyCopyIsSeenThroughEveryCopyAndStays)
{
    HttpRequest original = serviceRequest();
    HttpRequest copy = original;
    HttpRequest assigned(Mode::None, Priority::Low);
    assigned = copy;
    const HttpRequest copyOfCopy = assigned;

    copy.processingState->abort();
    for (const HttpRequest* each : std::vector<const HttpRequest*>{&original, &copy, &assigned, &copyOfCopy}) {
        EXPECT_TRUE(each->processingState->isAborted());
        EXPECT_TRUE(each->processingState->isAbortedOrPaused());
        EXPECT_FALSE(each->processingState->isPaused());
    }
    copyOfCopy.processingState->abort();
    EXPECT_TRUE(original.processingState->isAborted());

    // A request built later has its own state.
    EXPECT_FALSE(serviceRequest().processingState->isAborted());
}

TEST(HttpRequestTest, aMovedFromRequestHasNoProcessingStateAndTheTargetKeepsItsCopies)
{
    HttpRequest original = serviceRequest();
    const HttpRequest copy = original;
    HttpRequest moved = std::move(original);
    EXPECT_EQ(original.processingState, nullptr); // NOLINT(bugprone-use-after-move): what a move leaves
    EXPECT_EQ(moved.processingState, copy.processingState);

    HttpRequest target(Mode::None, Priority::Low);
    target = std::move(moved);
    EXPECT_EQ(moved.processingState, nullptr); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(target.processingState, copy.processingState);
    EXPECT_EQ(target.path, QStringLiteral("realms/vhz/token"));
}

TEST(HttpRequestTest, copiesCarryTheFiller)
{
    HttpRequest request = serviceRequest();
    request.filler = HttpRequest::Filler([](HttpRequest& toFill) {
        toFill.path = QStringLiteral("filled");
        return HttpRequest::FillResult::Success;
    });
    HttpRequest copy = request;
    ASSERT_TRUE(copy.filler.hasValue());
    EXPECT_EQ(copy.filler.value()(copy), HttpRequest::FillResult::Success);
    EXPECT_EQ(copy.path, QStringLiteral("filled"));
    EXPECT_EQ(request.path, QStringLiteral("realms/vhz/token"));
}

TEST(HttpRequestTest, headersAreFoundIgnoringCaseAndAMissingOneIsEmpty)
{
    HttpRequest request = serviceRequest();
    request.headers.add("ETag", "\"v1\"");
    request.headers.add("X-Id", "1");
    request.headers.add("x-id", "2");
    EXPECT_EQ(request.header("etag"), "\"v1\"");
    EXPECT_EQ(request.header("If-None-Match"), "");
    EXPECT_EQ(headersText(request.headers), "ETag:\"v1\"\nX-Id:1\nx-id:2");
}

TEST(HttpRequestTest, theUrlTextsEncodeTheQueryOnceAndMaskItForLogs)
{
    HttpRequest request = serviceRequest();
    request.endpoint.port = std::uint16_t{8443};
    request.query.add("q", "a&b=c#d");
    request.query.add("token", "0123456789abcdef");
    EXPECT_EQ(fmt::format("{:u}", request),
        "https://accounts.example.com:8443/realms/vhz/token?q=a%26b%3Dc%23d&token=0123456789abcdef");
    EXPECT_EQ(fmt::format("{:uo}", request),
        "https://accounts.example.com:8443/realms/vhz/token?q=a%26b%3Dc%23d&token=0123...cdef");
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:o}"), request), fmt::format_error);
}

TEST(HttpRequestTest, theDumpMasksTheAuthorizationHeaderAndPasswordFields)
{
    HttpRequest request = serviceRequest();
    request.headers.add("Authorization", "Bearer eyJhbGciOiJSUzI1NiJ9.secret");
    request.headers.add("User-Agent", "ZELlauncher/1.0.0.0 (launcher) (linux 64-bit)");
    request.headers.add("Content-Type", "application/x-www-form-urlencoded");
    request.query.add("code", "abcdef123456");
    request.body = "grant_type=password&username=alice&password=correct-horse";
    EXPECT_EQ(fmt::format("{}", request),
        fmt::format("[HTTP REQUEST][ID {}]\nVersion: HTTP 1.1\nMethod: Post\n"
                    "Url: https://accounts.example.com/realms/vhz/token?code=ab...56\n"
                    "Authorization:Bearer e...9.secret\nContent-Type:application/x-www-form-urlencoded\n"
                    "User-Agent:ZELlauncher/1.0.0.0 (launcher) (linux 64-bit)\n"
                    "Content: grant_type=password&username=alice&password=co...se\n",
            request.requestId));
}

TEST(HttpRequestTest, theDumpOfAnEmptyBodyAndNoHeadersSaysEmpty)
{
    HttpRequest request(Mode::None, Priority::Medium);
    request.method = HttpMethod::Get;
    request.version = HttpVersion::Http10;
    request.endpoint.host = "updates.example.com";
    EXPECT_EQ(fmt::format("{}", request),
        fmt::format("[HTTP REQUEST][ID {}]\nVersion: HTTP 1.0\nMethod: Get\nUrl: http://updates.example.com/\n\n"
                    "Content: EMPTY\n",
            request.requestId));
}

TEST(HttpRequestTest, theDumpMasksSensitiveMembersOfAJsonBody)
{
    HttpRequest request = serviceRequest();
    request.headers.add("content-type", "application/json; charset=utf-8");
    request.body = R"({"platform_token":"0123456789abcdefghijklmnop","platform":"steam"})";
    const std::string dump = fmt::format("{}", request);
    EXPECT_NE(dump.find(R"(Content: {"platform_token":"0123...mnop","platform":"steam"})"), std::string::npos) << dump;

    // Recognised by its shape as well, when no content type says so.
    HttpRequest untyped = serviceRequest();
    untyped.body = R"( [{"exchange_code":"0123456789abcdef"}])";
    EXPECT_NE(fmt::format("{}", untyped).find(R"(Content: [{"exchange_code":"0123...cdef"}])"), std::string::npos);
}

TEST(HttpRequestTest, methodsVersionsAndEncodingsHaveTheirTexts)
{
    EXPECT_EQ(
        fmt::format("{} {} {}", HttpMethod::Unknown, HttpMethod::Head, HttpMethod::Delete), "Unknown Head Delete");
    EXPECT_EQ(fmt::format("HTTP {}", HttpVersion::Http10), "HTTP 1.0");
    EXPECT_EQ(fmt::format("{:f}", ContentEncoding::Deflate), "2 (deflate)");
    EXPECT_EQ(fmt::format("{:r} {:n} {}", ContentEncoding::Gzip, ContentEncoding::Gzip, ContentEncoding::Identity),
        "1 gzip identity");
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:x}"), ContentEncoding::Gzip), fmt::format_error);

    const std::vector<std::pair<std::uint32_t, std::string>> encodings
        = {{0, "identity"}, {1, "gzip"}, {2, "deflate"}, {3, "gzip, deflate"}, {7, "gzip, deflate"}, {4, ""}};
    for (const auto& [set, text] : encodings) {
        EXPECT_EQ(acceptedEncodingsText(set), text) << set;
    }
}

TEST(HttpRequestTest, enumerationTextsIgnoreTheSpecificationAndNameTheirTypeWhenOutOfRange)
{
    EXPECT_EQ(fmt::format("{:>8}", Priority::High), "High");
    EXPECT_EQ(fmt::format("{}", HttpRequest::QueueType::GameDownload), "GameDownload");
    EXPECT_EQ(fmt::format("{:s}", HttpRequest::FillResult::RetriesCountReached), "RetriesCountReached");
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:d}"), Priority::Low), fmt::format_error);

    const auto failureOf = [](auto value) {
        try {
            (void)fmt::format("{}", value);
        } catch (const std::logic_error& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    const auto message = [](const std::string& typeName, int number) {
        return "Unrecognised conversion of the strong enumeration type " + typeName + "(" + std::to_string(number)
            + ") to its weak type mapping.";
    };
    EXPECT_EQ(failureOf(static_cast<Priority>(3)), message("zel::http::HttpRequest::Priority", 3));
    EXPECT_EQ(failureOf(static_cast<HttpRequest::QueueType>(2)), message("zel::http::HttpRequest::QueueType", 2));
    EXPECT_EQ(failureOf(static_cast<HttpRequest::FillResult>(6)), message("zel::http::HttpRequest::FillResult", 6));
    EXPECT_EQ(failureOf(static_cast<HttpMethod>(6)), message("zel::http::HttpMethod", 6));
    EXPECT_EQ(failureOf(static_cast<HttpVersion>(2)), message("zel::http::HttpVersion", 2));
    EXPECT_EQ(failureOf(static_cast<ContentEncoding>(4)), message("zel::http::ContentEncoding", 4));
}

} // namespace
} // namespace zel::http
