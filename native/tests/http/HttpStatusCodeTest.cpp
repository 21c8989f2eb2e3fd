#include "zel/http/HttpStatusCode.h"

#include <QtCore/QVariant>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace zel::http {
namespace {

// A reply that carries only the status attribute a test gives it.
class ReplyWithStatus : public QNetworkReply {
public:
    explicit ReplyWithStatus(const QVariant& status)
    {
        if (status.isValid()) {
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        }
    }
    void abort() override { }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

TEST(HttpStatusCodeTest, exactlyTheListedCodesConvert)
{
    std::vector<int> converted;
    for (int number = 0; number < 1000; ++number) {
        try {
            EXPECT_EQ(static_cast<int>(toHttpStatusCode(number)), number);
            converted.push_back(number);
        } catch (const std::logic_error&) {
        }
    }
    const std::vector<int> expected
        = {100, 101, 102, 103, 200, 201, 202, 203, 204, 205, 206, 207, 208, 226, 300, 301, 302, 303, 304, 305, 307, 308,
            400, 401, 402, 403, 404, 405, 406, 407, 408, 409, 410, 411, 412, 413, 414, 415, 416, 417, 418, 421, 422,
            423, 424, 425, 426, 428, 429, 431, 451, 500, 501, 502, 503, 504, 505, 506, 507, 508, 510, 511, 529};
    EXPECT_EQ(converted, expected);
}

TEST(HttpStatusCodeTest, anUnlistedCodeIsAnErrorWithItsNumber)
{
    for (const int number : {299, 306, -1}) {
        try {
            (void)toHttpStatusCode(number);
            ADD_FAILURE() << number;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(
                std::string(error.what()), "Failed to covert '" + std::to_string(number) + "' to an HTTP status code.");
        }
    }
    try {
        (void)toReasonPhrase(static_cast<HttpStatusCode>(299));
        ADD_FAILURE() << "no conversion error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
            "Unrecognised conversion of the strong enumeration type HttpStatusCode(299) to its weak type mapping.");
    }
}

TEST(HttpStatusCodeTest, phrasesAreTheRegisteredOnesExceptFiveOfOurOwn)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {203, "Non-authoritative Information"},
        {207, "Multi Status"},
        {300, "Multiple Choice"},
        {418, "I'm A Teapot"},
        {529, "Site Is Overloaded"},
        {200, "OK"},
        {226, "IM Used"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {416, "Range Not Satisfiable"},
        {422, "Unprocessable Entity"},
        {429, "Too Many Requests"},
        {505, "HTTP Version Not Supported"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [number, phrase] : cases) {
        EXPECT_EQ(toReasonPhrase(toHttpStatusCode(number)), phrase) << number;
    }
}

TEST(HttpStatusCodeTest, theTextHasACodeAPhraseAndAFullForm)
{
    EXPECT_EQ(fmt::format("{}", HttpStatusCode::NotFound), "404 - Not Found");
    EXPECT_EQ(fmt::format("{:f}", HttpStatusCode::NotFound), "404 - Not Found");
    EXPECT_EQ(fmt::format("{:c}", HttpStatusCode::NotFound), "404");
    EXPECT_EQ(fmt::format("{:m}", HttpStatusCode::NonAuthoritativeInformation), "Non-authoritative Information");
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:x}"), HttpStatusCode::Ok), fmt::format_error);
    EXPECT_EQ(fmt::format("{}", fundamentals::Optional<HttpStatusCode>()), "<NULL>");
    EXPECT_EQ(fmt::format("{}", fundamentals::Optional<HttpStatusCode>(HttpStatusCode::SiteIsOverloaded)),
        "529 - Site Is Overloaded");
}

TEST(HttpStatusCodeTest, aReplyGivesItsStatusOnlyWhenItIsAListedNumber)
{
    struct Case {
        QVariant attribute;
        fundamentals::Optional<HttpStatusCode> expected;
    };
    const std::vector<Case> cases = {
        {QVariant(404), HttpStatusCode::NotFound},
        {QVariant(QStringLiteral("201")), HttpStatusCode::Created},
        {QVariant(299), {}},
        {QVariant(), {}},
        {QVariant(QStringLiteral("teapot")), {}},
    };
    for (const Case& each : cases) {
        const ReplyWithStatus reply(each.attribute);
        EXPECT_EQ(statusCodeFromReply(reply), each.expected) << each.attribute.toString().toStdString();
    }
}

} // namespace
} // namespace zel::http
