#include "zel/http/HttpMetaTypes.h"

#include "zel/http/BytesPerSecond.h"
#include "zel/http/internals/RequestContext.h"

#include <QtCore/QMetaType>
#include <QtCore/QThread>
#include <QtCore/QVariant>
#include <QtNetwork/QNetworkAccessManager>

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace zel::http {
namespace {

TEST(HttpMetaTypes, everySpellingNamesTheSameType)
{
    registerHttpClientMetaTypes();
    const int context = qMetaTypeId<internals::RequestContext>();
    EXPECT_EQ(QMetaType::type("zel::http::internals::RequestContext"), context);
    EXPECT_EQ(QMetaType::type("http::internals::RequestContext"), context);
    const int manager = qMetaTypeId<fundamentals::SharedQtPtr<QNetworkAccessManager>>();
    EXPECT_EQ(QMetaType::type("zel::fundamentals::SharedQtPtr<QNetworkAccessManager>"), manager);
    EXPECT_EQ(QMetaType::type("fundamentals::SharedQtPtr<QNetworkAccessManager>"), manager);

    EXPECT_EQ(registerBytesPerSecondMetaType(), QMetaType::type("zel::http::BytesPerSecond"));
    EXPECT_EQ(registerBytesPerSecondMetaType(), qMetaTypeId<BytesPerSecond>());
}

TEST(HttpMetaTypes, aContextTravelsThroughAVariantWithItsSharedState)
{
    registerHttpClientMetaTypes();
    HttpRequest request(HttpRequest::AuthorizationMode::None, HttpRequest::Priority::High);
    request.endpoint.host = "example.test";
    request.path = "a";
    const internals::RequestContext original(request, nullptr);
    const QVariant carried = QVariant::fromValue(original);
    const auto copy = carried.value<internals::RequestContext>();
    EXPECT_EQ(copy.request.requestId, request.requestId);
    EXPECT_EQ(copy.urlText, original.urlText);
    request.processingState->abort();
    EXPECT_TRUE(copy.request.processingState->isAborted());
}

TEST(BytesPerSecondTest, textForm)
{
    EXPECT_EQ(fmt::format("{}", BytesPerSecond{1536}), "1536 bytes/s");
    EXPECT_EQ(fmt::format("{}", fundamentals::Optional<BytesPerSecond>()), "<NULL>");
    EXPECT_EQ(fmt::format("{}", fundamentals::Optional<BytesPerSecond>(BytesPerSecond{7})), "7 bytes/s");
}

} // namespace
} // namespace zel::http
