/*
 * Plays a small account server in memory for the sign-in code under test. The constructor installs
 * one handler per path on the test server; each takes the lock in the shared State, checks the
 * client or the token, and builds a JSON or bare status reply. Grants add their tokens to the sets
 * that later refresh, logout and profile requests are checked against. Tests steer the replies
 * through the public methods, which change the same State under the same lock, so they can be
 * called while the server is answering.
 */
#include "tests/support/account_service/ScriptedAccountService.h"

#include <QtCore/QByteArray>

#include <fmt/format.h>

#include <utility>

namespace zel::test_support {
namespace {

const std::string deviceGrantType = "urn:ietf:params:oauth:grant-type:device_code";
// '&', '=' and '+' have a meaning of their own in a form body, so a client that sends the code
// without percent-encoding it does not match it.
const std::string theDeviceCode = "device-code-5Kx9&q=1+2";

std::string base64Url(const std::string& text)
{
    // JWT parts use the URL alphabet without padding, so a text of 4 bytes gives 6 characters, not
    // 8.
    return QByteArray::fromStdString(text)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

ScriptedReply json(int status, const std::string& body)
{
    ScriptedReply reply = ScriptedReply::ofStatus(status, body);
    reply.withHeader("Content-Type", "application/json");
    return reply;
}

// OAuth errors go out with status 400. The texts are put into the JSON unescaped, so they must
// hold no quotes or backslashes.
ScriptedReply error(const std::string& code, const std::string& description = {})
{
    return json(400,
        description.empty() ? fmt::format(R"({{"error":"{}"}})", code)
                            : fmt::format(R"({{"error":"{}","error_description":"{}"}})", code, description));
}

} // namespace

struct ScriptedAccountService::State {
    std::string clientId;
    std::string clientSecret;
    AccountUser user;

    mutable std::mutex mutex; // guards every member below
    std::set<std::string> refreshTokens;
    std::set<std::string> accessTokens;
    std::deque<ScriptedReply> tokenAnswers;
    std::deque<ScriptedReply> deviceAnswers;
    std::deque<ScriptedReply> logoutAnswers;
    // Never empty: token() reads the front without a check, and scriptDevicePolls() puts Pending
    // in for an empty script.
    std::deque<DevicePoll> polls{DevicePoll::Pending};
    std::uint32_t expiresIn = 600;
    std::int32_t interval = 5;
    int issued = 0;
    std::string lastAccessToken;
    std::string lastRefreshToken;

    // Under the lock.
    ScriptedReply grant()
    {
        // The number makes each token text unique, as the rest of the payload is the same for
        // every grant. issueRefreshToken() counts with it too: after it has used 1, the next grant
        // hands out tokens with 2. The refresh token that paid for a grant stays known; only
        // logout() removes one.
        ++issued;
        const std::string accessToken = jwt(fmt::format(R"({{"typ":"Bearer","sub":"{}","n":{}}})", user.id, issued));
        const std::string refreshToken = jwt(fmt::format(R"({{"typ":"Refresh","n":{}}})", issued));
        const std::string idToken = jwt(
            fmt::format(R"({{"sub":"{}","email":"{}","preferred_username":"{}"}})", user.id, user.email, user.name));
        accessTokens.insert(accessToken);
        refreshTokens.insert(refreshToken);
        lastAccessToken = accessToken;
        lastRefreshToken = refreshToken;
        return json(200,
            fmt::format(R"({{"access_token":"{}","refresh_token":"{}","expires_in":{},"id_token":"{}",)"
                        R"("token_type":"Bearer"}})",
                accessToken, refreshToken, tokenLifetime, idToken));
    }

    // Under the lock.
    [[nodiscard]] bool isClient(const RecordedRequest& request, bool withSecret) const
    {
        return request.formField("client_id") == clientId
            && (!withSecret || request.formField("client_secret") == clientSecret);
    }

    static std::optional<ScriptedReply> takeQueued(std::deque<ScriptedReply>& queue)
    {
        if (queue.empty()) {
            return std::nullopt;
        }
        ScriptedReply reply = std::move(queue.front());
        queue.pop_front();
        return reply;
    }

    // Queued replies come first, before the client is checked, so even a request that would be
    // refused uses one up.
    ScriptedReply token(const RecordedRequest& request)
    {
        const std::lock_guard lock(mutex);
        if (auto queued = takeQueued(tokenAnswers)) {
            return *queued;
        }
        const std::string grantType = request.formField("grant_type").value_or("");
        // Only the device-code grant goes without the secret. A missing or unknown grant type
        // needs it too, and gets 401 without it rather than unsupported_grant_type.
        if (!isClient(request, grantType != deviceGrantType)) {
            return json(401, R"({"error":"invalid_client"})");
        }
        const auto refreshToken = request.formField("refresh_token");
        if (grantType == "refresh_token" || grantType == "platform_token") {
            if (grantType == "platform_token" && !request.formField("platform_token_type")) {
                return error("invalid_request");
            }
            // A refresh token that is sent must be known, whichever of the two grants it comes
            // with. Without one the platform_token field must be present, but its text is not
            // checked.
            if (refreshToken && !refreshTokens.contains(*refreshToken)) {
                return error("invalid_grant");
            }
            if (!refreshToken && !request.formField("platform_token")) {
                return error("invalid_request");
            }
            return grant();
        }
        if (grantType == deviceGrantType) {
            if (request.formField("device_code") != theDeviceCode) {
                return error("invalid_grant");
            }
            // The last answer stays in the queue: a script of Pending, Grant gives Pending to the
            // first poll and Grant to the second and all later ones. A poll with a wrong device
            // code returns above and leaves the script where it was.
            const DevicePoll poll = polls.front();
            if (polls.size() > 1) {
                polls.pop_front();
            }
            switch (poll) {
            case DevicePoll::Pending:
                return error("authorization_pending");
            case DevicePoll::SlowDown:
                return error("slow_down");
            case DevicePoll::Denied:
                return error("access_denied", "The end user denied the authorization request");
            case DevicePoll::Expired:
                return error("expired_token");
            case DevicePoll::Grant:
                return grant();
            }
        }
        return error("unsupported_grant_type");
    }

    // Takes only the refresh token grant, always with the secret, against the same set of refresh
    // tokens as token(). The queued token answers are not used here.
    ScriptedReply legacyToken(const RecordedRequest& request)
    {
        const std::lock_guard lock(mutex);
        if (!isClient(request, true)) {
            return json(401, R"({"error":"invalid_client"})");
        }
        const auto refreshToken = request.formField("refresh_token");
        if (request.formField("grant_type") != "refresh_token" || !refreshToken
            || !refreshTokens.contains(*refreshToken)) {
            return error("invalid_grant");
        }
        return grant();
    }

    // Needs the client id alone. Each reply of its own carries the same device code and starts
    // nothing: the polls follow their script whether or not this was called.
    ScriptedReply device(const RecordedRequest& request)
    {
        const std::lock_guard lock(mutex);
        if (auto queued = takeQueued(deviceAnswers)) {
            return *queued;
        }
        if (!isClient(request, false)) {
            return json(401, R"({"error":"invalid_client"})");
        }
        return json(200,
            fmt::format(R"({{"device_code":"{}","user_code":"WDJB-MJHT","verification_uri":"{}",)"
                        R"("verification_uri_complete":"{}","expires_in":{},"interval":{}}})",
                theDeviceCode, "https://accounts.zel.example/device", verificationAddress(), expiresIn, interval));
    }

    ScriptedReply logout(const RecordedRequest& request)
    {
        const std::lock_guard lock(mutex);
        if (auto queued = takeQueued(logoutAnswers)) {
            return *queued;
        }
        const auto refreshToken = request.formField("refresh_token");
        // The erase is both the check and the logout, and it comes last so that a request from a
        // wrong client leaves the token known. A second logout with the same token gets
        // invalid_grant. Access tokens are not touched, and profile() goes on accepting them.
        if (!isClient(request, false) || !refreshToken || refreshTokens.erase(*refreshToken) == 0) {
            return error("invalid_grant");
        }
        return ScriptedReply::ofStatus(204);
    }

    ScriptedReply profile(const RecordedRequest& request)
    {
        const std::lock_guard lock(mutex);
        const std::string authorization = request.header("Authorization").value_or("");
        const std::string prefix = "Bearer ";
        if (authorization.rfind(prefix, 0) != 0 || !accessTokens.contains(authorization.substr(prefix.size()))) {
            return ScriptedReply::ofStatus(401);
        }
        return json(200, fmt::format(R"({{"id":{}}})", user.id));
    }
};

ScriptedAccountService::ScriptedAccountService(
    TestHttpServer& server, std::string clientId, std::string clientSecret, AccountUser user)
    : m_server(server)
    , m_state(std::make_shared<State>())
{
    m_state->clientId = std::move(clientId);
    m_state->clientSecret = std::move(clientSecret);
    m_state->user = std::move(user);
    // The handlers hold the state rather than this object, so a request that arrives after the
    // service is destroyed still finds it.
    const std::shared_ptr<State> state = m_state;
    m_server.handle(
        "POST", std::string(tokenPath), [state](const RecordedRequest& request) { return state->token(request); });
    m_server.handle("POST", std::string(legacyTokenPath),
        [state](const RecordedRequest& request) { return state->legacyToken(request); });
    m_server.handle(
        "POST", std::string(devicePath), [state](const RecordedRequest& request) { return state->device(request); });
    m_server.handle(
        "POST", std::string(logoutPath), [state](const RecordedRequest& request) { return state->logout(request); });
    m_server.handle(
        "GET", std::string(profilePath), [state](const RecordedRequest& request) { return state->profile(request); });
}

std::string ScriptedAccountService::host() const
{
    return "127.0.0.1:" + std::to_string(m_server.port(Listener::Https));
}

std::string ScriptedAccountService::jwt(const std::string& payloadJson)
{
    // The third part is a fixed text in the place of a signature, so equal payloads give equal
    // tokens.
    return base64Url(R"({"alg":"none","typ":"JWT"})") + "." + base64Url(payloadJson) + ".c2lnbmF0dXJl";
}

std::string ScriptedAccountService::issueRefreshToken()
{
    const std::lock_guard lock(m_state->mutex);
    ++m_state->issued;
    std::string token = jwt(fmt::format(R"({{"typ":"Refresh","n":{}}})", m_state->issued));
    // Only the set learns of the token; lastRefreshToken() goes on naming the one of the last
    // grant.
    m_state->refreshTokens.insert(token);
    return token;
}

void ScriptedAccountService::acceptRefreshToken(const std::string& token)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->refreshTokens.insert(token);
}

// False again once logout() has taken the token.
bool ScriptedAccountService::knowsRefreshToken(const std::string& token) const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->refreshTokens.contains(token);
}

void ScriptedAccountService::queueTokenAnswers(std::vector<ScriptedReply> replies)
{
    const std::lock_guard lock(m_state->mutex);
    // Added behind the replies still waiting, so several calls play out in call order.
    m_state->tokenAnswers.insert(m_state->tokenAnswers.end(), replies.begin(), replies.end());
}

void ScriptedAccountService::queueDeviceAnswers(std::vector<ScriptedReply> replies)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->deviceAnswers.insert(m_state->deviceAnswers.end(), replies.begin(), replies.end());
}

void ScriptedAccountService::queueLogoutAnswers(std::vector<ScriptedReply> replies)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->logoutAnswers.insert(m_state->logoutAnswers.end(), replies.begin(), replies.end());
}

// Changes only the numbers in later device replies. Nothing here measures time: an expired code or
// a poll that came too early is played through scriptDevicePolls().
void ScriptedAccountService::setDeviceTiming(std::uint32_t expiresIn, std::int32_t interval)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->expiresIn = expiresIn;
    m_state->interval = interval;
}

void ScriptedAccountService::scriptDevicePolls(std::vector<DevicePoll> polls)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->polls.assign(polls.begin(), polls.end());
    if (m_state->polls.empty()) {
        m_state->polls.push_back(DevicePoll::Pending);
    }
}

std::string ScriptedAccountService::verificationAddress()
{
    return "https://accounts.zel.example/device?user_code=WDJB-MJHT";
}

std::string ScriptedAccountService::deviceCode()
{
    return theDeviceCode;
}

std::string ScriptedAccountService::lastAccessToken() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->lastAccessToken;
}

// True for the tokens of earlier grants too, not just the last.
bool ScriptedAccountService::handedOutAccessToken(const std::string& token) const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->accessTokens.contains(token);
}

std::string ScriptedAccountService::lastRefreshToken() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->lastRefreshToken;
}

std::vector<RecordedRequest> ScriptedAccountService::requestsTo(std::string_view path) const
{
    return m_server.requestsTo(path);
}

} // namespace zel::test_support
