/*
 * Checks that a host text becomes an HTTPS endpoint on port 443 unless it names a port, and that
 * an empty host or a port that is not a whole number from 1 to 65535 throws UriError.
 */
#include "zel/http/ServiceHostEndpoint.h"

#include "zel/http/UriError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::http {
namespace {

TEST(ServiceHostEndpointTest, hostsWithAndWithoutPort)
{
    EXPECT_EQ(httpsEndpointOfHost("insights.example.com"),
        (ServiceEndpoint{Scheme::Https, "insights.example.com", std::uint16_t{443}}));
    EXPECT_EQ(
        httpsEndpointOfHost("127.0.0.1:8443"), (ServiceEndpoint{Scheme::Https, "127.0.0.1", std::uint16_t{8443}}));

    for (const std::string host :
        {"", ":443", "example.com:", "example.com:0", "example.com:65536", "example.com:44x", "example.com:-1"}) {
        EXPECT_THROW(static_cast<void>(httpsEndpointOfHost(host)), UriError) << host;
    }
}

} // namespace
} // namespace zel::http
