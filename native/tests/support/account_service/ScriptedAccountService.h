#pragma once

// The maker's account service, scripted on a loopback TestHttpServer: the token endpoint (refresh
// token, platform token and device-code grants), device authorization, logout, the legacy auth
// service's token endpoint and a resource that wants the bearer token it handed out. Tokens are
// JWT texts (unsigned) whose id token carries the user.
//
//     TestHttpServer server;
//     ScriptedAccountService service(server, "60819043817756601", secret);
//     service.scriptDevicePolls({DevicePoll::Pending, DevicePoll::Grant});
//     ... sign in against service.host() ...
//     EXPECT_EQ(service.requestsTo(ScriptedAccountService::tokenPath).size(), 2);

#include "tests/support/http_server/TestHttpServer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zel::test_support {

struct AccountUser {
    std::uint64_t id = 4242;
    std::string name = "Wren";
    std::string email = "wren@example.com";
};

// The device-token endpoint's answer to one poll.
enum class DevicePoll { Pending, SlowDown, Denied, Expired, Grant };

class ScriptedAccountService {
public:
    static constexpr std::string_view tokenPath = "/realms/vhz/protocol/openid-connect/token";
    static constexpr std::string_view logoutPath = "/realms/vhz/protocol/openid-connect/logout";
    static constexpr std::string_view devicePath = "/realms/vhz/protocol/openid-connect/auth/device";
    static constexpr std::string_view legacyTokenPath = "/token";
    // Answers 200 only to "Authorization: Bearer <an access token handed out>".
    static constexpr std::string_view profilePath = "/profile";
    static constexpr std::uint64_t tokenLifetime = 300;

    // Installs its routes on the server, which must outlive it. Requests that do not name the
    // client id (and, for the secret grants, the secret) get 401 "invalid_client".
    ScriptedAccountService(
        TestHttpServer& server, std::string clientId, std::string clientSecret, AccountUser user = {});

    // "127.0.0.1:<https port>".
    [[nodiscard]] std::string host() const;
    // An unsigned JWT with the payload.
    [[nodiscard]] static std::string jwt(const std::string& payloadJson);

    // A refresh token that the service knows, as an earlier sign-in left it.
    [[nodiscard]] std::string issueRefreshToken();
    // Makes any text a refresh token that the service (or, when it is no JWT, the legacy service)
    // knows.
    void acceptRefreshToken(const std::string& token);
    [[nodiscard]] bool knowsRefreshToken(const std::string& token) const;

    // Answers of the token or device endpoint that come before the service's own, each once.
    void queueTokenAnswers(std::vector<ScriptedReply> replies);
    void queueDeviceAnswers(std::vector<ScriptedReply> replies);
    void queueLogoutAnswers(std::vector<ScriptedReply> replies);

    // The device data handed out, in seconds.
    void setDeviceTiming(std::uint32_t expiresIn, std::int32_t interval);
    // The answers to the device-code polls in turn; the last one repeats. Pending by default.
    void scriptDevicePolls(std::vector<DevicePoll> polls);
    [[nodiscard]] static std::string verificationAddress();
    [[nodiscard]] static std::string deviceCode();

    // The access token of the last grant; empty before one.
    [[nodiscard]] std::string lastAccessToken() const;
    // Whether a grant of this service handed out the access token.
    [[nodiscard]] bool handedOutAccessToken(const std::string& token) const;
    [[nodiscard]] std::string lastRefreshToken() const;
    [[nodiscard]] std::vector<RecordedRequest> requestsTo(std::string_view path) const;

private:
    struct State;

    TestHttpServer& m_server;
    std::shared_ptr<State> m_state;
};

} // namespace zel::test_support
