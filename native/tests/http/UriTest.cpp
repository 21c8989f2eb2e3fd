/*
 * Checks how schemes, endpoints, URLs and query maps are read from text and written back, with the
 * exact text of the errors. A QUrl goes into Uri, which takes it apart into an endpoint (scheme,
 * host, optional port), a path and a query map, and fmt::format puts those parts together again.
 * Refusals go through expectUriError, which compares both the message and the URI text kept in the
 * error. The last tests cover the query map: its order, its encoding, and the masked form asked
 * for with the "o" specification.
 */
#include "zel/http/Uri.h"

#include "zel/http/Scheme.h"
#include "zel/http/ServiceEndpoint.h"
#include "zel/http/UriError.h"
#include "zel/logging/LoggerConfiguration.h"

#include "tests/support/common/CapturingChannel.h"

#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::http {
namespace {

using fundamentals::Optional;

// The reason after "There is an error within the URI(<uri>). ", checked with the URI text.
template <typename Call>
void expectUriError(Call call, const std::string& uri, const std::string& reason)
{
    // Only UriError is caught here. Another exception type leaves the helper and fails the test
    // through gtest, and a call that throws nothing is recorded as a failure at once.
    try {
        call();
        ADD_FAILURE() << "no UriError for " << uri;
    } catch (const UriError& error) {
        EXPECT_EQ(error.message(), "There is an error within the URI(" + uri + "). " + reason);
        EXPECT_EQ(error.uri(), uri);
    }
}

TEST(SchemeTest, schemesAreReadIgnoringCaseAndUnknownOnesAreRefused)
{
    const std::vector<std::pair<std::string, Scheme>> cases = {
        {"http", Scheme::Http},
        {"HTTPS", Scheme::Https},
        {"File", Scheme::File},
        {"ws", Scheme::Ws},
        {"wsS", Scheme::Wss},
        {"about", Scheme::About},
        {"ZelLauncher", Scheme::ZelLauncher},
    };
    for (const auto& [text, scheme] : cases) {
        EXPECT_EQ(schemeFromText(text), scheme) << text;
    }
    expectUriError(
        [] { (void)schemeFromText("ftp"); }, "ftp", "Failed to determine the correct service endpoint scheme.");
    // Empty text takes the same path as an unknown scheme, so no scheme is assumed when none is
    // given.
    expectUriError([] { (void)schemeFromText(""); }, "", "Failed to determine the correct service endpoint scheme.");
}

TEST(SchemeTest, onlyNetworkSchemesHaveDefaultPorts)
{
    EXPECT_EQ(defaultPort(Scheme::Http), 80);
    EXPECT_EQ(defaultPort(Scheme::Ws), 80);
    EXPECT_EQ(defaultPort(Scheme::Https), 443);
    EXPECT_EQ(defaultPort(Scheme::Wss), 443);
    for (const Scheme scheme : {Scheme::File, Scheme::About, Scheme::ZelLauncher}) {
        // The error carries the scheme's own lower-case name as its URI text, since no URL is
        // known at this point.
        const std::string text(toText(scheme));
        expectUriError([scheme] { (void)defaultPort(scheme); }, text, "The scheme does not support various ports.");
    }
    // 9 is no enumerator, so there is no name to show and the number itself becomes the URI text.
    // The reason also differs from the one for known schemes without ports.
    expectUriError([] { (void)defaultPort(static_cast<Scheme>(9)); }, "9", "Unknown default port for scheme.");
}

TEST(SchemeTest, theTextIgnoresTheSpecificationAndRefusesOtherTypes)
{
    EXPECT_EQ(fmt::format("{}", Scheme::ZelLauncher), "zellauncher");
    // A width of 10 would normally pad "wss" with seven blanks. The formatter accepts the
    // specification and leaves it without effect.
    EXPECT_EQ(fmt::format("{:>10}", Scheme::Wss), "wss");
    // fmt::runtime puts the check of the format text off until the call. Without it, a refused
    // specification in a literal can already stop the build.
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:d}"), Scheme::Http), fmt::format_error);
    // A value outside the enumeration ends in a std::logic_error and not in a UriError, so
    // expectUriError cannot be used here.
    try {
        (void)fmt::format("{}", static_cast<Scheme>(7));
        ADD_FAILURE() << "no conversion error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
            "Unrecognised conversion of the strong enumeration type zel::http::Scheme(7) to its weak type mapping.");
    }
}

TEST(ServiceEndpointTest, thePortIsWrittenOnlyWhenItIsNotTheDefault)
{
    struct Case {
        ServiceEndpoint endpoint;
        std::string text;
    };
    // The port is compared with the default of its own scheme: 443 is dropped after https but kept
    // after http, whose default is 80. An endpoint without a port, or without a host, is written
    // without that part.
    const std::vector<Case> cases = {
        {{Scheme::Https, "api.example.com", std::uint16_t{8443}}, "https://api.example.com:8443"},
        {{Scheme::Https, "api.example.com", std::uint16_t{443}}, "https://api.example.com"},
        {{Scheme::Http, "127.0.0.1", std::uint16_t{443}}, "http://127.0.0.1:443"},
        {{Scheme::Wss, "push.example.com", {}}, "wss://push.example.com"},
        {{Scheme::File, "", {}}, "file://"},
        {{}, "http://"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(fmt::format("{}", each.endpoint), each.text);
    }
    // The default port is looked up only for an endpoint that carries one.
    expectUriError(
        [] {
            (void)fmt::format("{}", ServiceEndpoint{Scheme::File, "", std::uint16_t{1}});
        },
        "file", "The scheme does not support various ports.");
}

TEST(UriTest, aUrlIsTakenApartIntoEndpointPathAndQuery)
{
    struct Case {
        const char* url;
        Scheme scheme;
        std::string host;
        Optional<std::uint16_t> port;
        QString path;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"HTTPS://Api.Example.com/v1/users?id=7", Scheme::Https, "api.example.com", std::uint16_t{443}, "v1/users",
            "https://api.example.com/v1/users?id=7"},
        {"http://127.0.0.1:8080/", Scheme::Http, "127.0.0.1", std::uint16_t{8080}, "", "http://127.0.0.1:8080/"},
        {"ws://push.example.com", Scheme::Ws, "push.example.com", std::uint16_t{80}, "", "ws://push.example.com/"},
        {"wss://push.example.com:443/a", Scheme::Wss, "push.example.com", std::uint16_t{443}, "a",
            "wss://push.example.com/a"},
        {"file:///opt/game/gui/index.html", Scheme::File, "", {}, "opt/game/gui/index.html",
            "file:///opt/game/gui/index.html"},
        {"zellauncher://open/game?id=3", Scheme::ZelLauncher, "open", {}, "game", "zellauncher://open/game?id=3"},
        {"https://example.com/a%20b/c", Scheme::Https, "example.com", std::uint16_t{443}, "a%20b/c",
            "https://example.com/a%20b/c"},
    };
    for (const Case& each : cases) {
        const Uri uri(QUrl(QString::fromUtf8(each.url), QUrl::TolerantMode));
        EXPECT_EQ(uri.endpoint.scheme, each.scheme) << each.url;
        EXPECT_EQ(uri.endpoint.host, each.host) << each.url;
        EXPECT_EQ(uri.endpoint.port, each.port) << each.url;
        EXPECT_EQ(uri.path, each.path) << each.url;
        EXPECT_EQ(fmt::format("{}", uri), each.text) << each.url;
    }
}

TEST(UriTest, anAboutUrlWithAHostHasNoDefaultPortAndSaysSo)
{
    // The capture has to exist before the Uri is made, because the line is logged during
    // construction.
    test_support::LogCapture capture(logging::defaultLoggerName());
    const Uri withoutPort(QUrl("about://host/page"));
    // A missing default port does not fail the construction: the port stays empty and the log line
    // is the only sign of it.
    EXPECT_FALSE(withoutPort.endpoint.port.hasValue());
    EXPECT_TRUE(capture.contains("No default port found for scheme 'about'."));

    // A port written in the URL is taken as it is, even for a scheme that has no default.
    const Uri withPort(QUrl("about://host:99/page"));
    EXPECT_EQ(withPort.endpoint.port, Optional<std::uint16_t>(std::uint16_t{99}));
}

TEST(UriTest, urlsWithoutAUsableSchemeOrDomainAreRefused)
{
    // "about:blank" has no "//" part and so no host. An empty host is refused here and for https,
    // whereas a file URL may go without one.
    expectUriError([] { Uri(QUrl("about:blank")); }, "about:blank", "URL is missing the domain");
    const QUrl withoutHost("https:///path");
    expectUriError([&] { Uri{withoutHost}; }, withoutHost.toString().toStdString(), "URL is missing the domain");
    // When the scheme is at fault, the error names only the scheme, "ftp", and not the whole URL.
    expectUriError([] { Uri(QUrl("ftp://files.example.com/a")); }, "ftp",
        "Failed to determine the correct service endpoint scheme.");
    // The bracket of the IPv6 address is left open, which QUrl rejects. The assertion secures that
    // premise, as otherwise the test could end in a different refusal.
    const QUrl invalid("http://[::1");
    ASSERT_FALSE(invalid.isValid());
    expectUriError([&] { Uri{invalid}; }, invalid.toString().toStdString(), "Failed to identify the string as a URL.");
}

TEST(UriTest, queryItemsKeepTheirUrlOrderForEqualKeysAndAreSortedIgnoringCase)
{
    const Uri uri(QUrl("https://example.com/p?b=2&a=1&A=3&a=4&flag"));
    // Copying the map into a vector makes the comparison cover the order of the items as well as
    // their content.
    const std::vector<std::pair<std::string, std::string>> items(uri.query.begin(), uri.query.end());
    // "a", "A" and "a" count as equal keys, so their values stay in URL order: 1, 3, 4. "b" came
    // first in the URL but sorts after them, and "flag", which has no "=", gets an empty value and
    // is written back without one.
    const std::vector<std::pair<std::string, std::string>> expected
        = {{"a", "1"}, {"A", "3"}, {"a", "4"}, {"b", "2"}, {"flag", ""}};
    EXPECT_EQ(items, expected);
    EXPECT_EQ(fmt::format("{}", uri), "https://example.com/p?a=1&A=3&a=4&b=2&flag");
}

TEST(UriTest, valuesThatWouldAddOrCutParametersAreEncodedOnce)
{
    CaseInsensitiveStringMap query;
    // Written raw, "&" would start another parameter and "#" would end the query. They become %26
    // and %23, and the "=" becomes %3D.
    query.add("q", "a&b=c#d");
    // A raw "+" is read as a blank by form decoding, so it is written as %2B, while a real blank
    // becomes %20.
    query.add("plus and blank", "1+1 2");
    query.add("name", "Zoë");
    const std::string text = queryText(query);
    // The items come out in key order rather than in the order they were added, and the leading
    // "?" belongs to the text.
    EXPECT_EQ(text, "?name=Zo%C3%AB&plus%20and%20blank=1%2B1%202&q=a%26b%3Dc%23d");

    // Parsed back, the values are the caller's again, and writing them does not encode twice.
    const Uri uri(QUrl(QString::fromStdString("https://example.com/search" + text)));
    EXPECT_EQ(uri.query.value("q").value(), "a&b=c#d");
    EXPECT_EQ(uri.query.value("plus and blank").value(), "1+1 2");
    EXPECT_EQ(uri.query.value("name").value(), "Zoë");
    EXPECT_EQ(fmt::format("{}", uri), "https://example.com/search" + text);
}

TEST(UriTest, theMaskedFormShortensOnlySensitiveValues)
{
    // The value of 16 characters keeps four at each end, "abcd...mnop", while "xyz" is too short
    // to show any part and becomes "...". The key is matched in any letter case but written as it
    // came.
    const Uri uri(QUrl("https://example.com/p?token=abcdefghijklmnop&page=2&TOKEN=xyz&empty="));
    EXPECT_EQ(fmt::format("{:o}", uri), "https://example.com/p?empty&page=2&token=abcd...mnop&TOKEN=...");
    EXPECT_EQ(fmt::format("{}", uri), "https://example.com/p?empty&page=2&token=abcdefghijklmnop&TOKEN=xyz");
    // An empty map gives no text at all, not even the "?".
    EXPECT_EQ(fmt::format("{:o}", CaseInsensitiveStringMap()), "");
    EXPECT_EQ(fmt::format("{}", CaseInsensitiveStringMap()), "");
}

} // namespace
} // namespace zel::http
