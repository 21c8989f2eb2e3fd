#include "zel/http/HttpResponse.h"

#include <gtest/gtest.h>

namespace zel::http {
namespace {

TEST(HttpResponseTest, aResponseWithoutStatusDumpsNullAndItsSize)
{
    HttpResponse response;
    response.requestId = 42;
    EXPECT_EQ(response.version, HttpVersion::Http11);
    EXPECT_EQ(fmt::format("{}", response), "[HTTP RESPONSE][ID 42]\nResponse code: <NULL> (0 bytes)\n\n");
}

TEST(HttpResponseTest, theDumpHasTheStatusTheSizeAndMaskedHeadersButNotTheBody)
{
    HttpResponse response;
    response.requestId = 7;
    response.status = HttpStatusCode::Ok;
    response.body = R"({"access_token":"secret-secret"})";
    response.headers.add("Set-Cookie", "session=0123456789abcdef");
    response.headers.add("Content-Type", "application/json");
    EXPECT_EQ(fmt::format("{}", response),
        "[HTTP RESPONSE][ID 7]\nResponse code: 200 - OK (32 bytes)\nContent-Type:application/json\n"
        "Set-Cookie:sess...cdef\n");
}

} // namespace
} // namespace zel::http
