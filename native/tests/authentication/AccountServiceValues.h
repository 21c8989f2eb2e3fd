#pragma once

// The maker's account service as the sign-in tests script it: the launcher's client credentials and
// a JSON reply.

#include "tests/support/http_server/TestHttpServer.h"

#include <string>

namespace zel::authentication::account_values {

inline const std::string clientId = "60819043817756601";
inline const std::string clientSecret = "5d2c8e1f7a3b9c0d4e6f8a1b2c3d5e7f9a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d";

inline test_support::ScriptedReply jsonReply(int status, const std::string& body)
{
    test_support::ScriptedReply reply = test_support::ScriptedReply::ofStatus(status, body);
    reply.withHeader("Content-Type", "application/json");
    return reply;
}

} // namespace zel::authentication::account_values
