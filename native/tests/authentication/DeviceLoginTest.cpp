#include "zel/authentication/DeviceLogin.h"

#include "zel/error_handling/TracedError.h"
#include "zel/fundamentals/Platforms.h"
#include "zel/http/Certificates.h"
#include "zel/json/JsonError.h"

#include "AccountServiceValues.h"
#include "tests/authentication/AuthenticatorTesting.h"
#include "tests/support/account_service/ScriptedAccountService.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/ManualSteadyClock.h"
#include "tests/support/http_server/TestCertificates.h"
#include "tests/support/http_server/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zel::authentication {
namespace {

using fundamentals::AbortSignal;
using fundamentals::Optional;
using test_support::DevicePoll;
using test_support::ScriptedAccountService;
using test_support::ScriptedReply;
using State = SignInResult::State;

using account_values::clientId;
using account_values::clientSecret;
using account_values::jsonReply;

class DeviceLoginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { http::loadCertificates(test_support::testAuthorityPath()); }

    DeviceLoginTest()
    {
        QObject::connect(&login, &DeviceLogin::qrCodeReceived,
            [this](const QString& address, const QString& path,
                fundamentals::chrono_algorithms::EpochTimePoint expiresAt, int size) {
                qrAddress = address;
                qrPath = path;
                qrExpiresAt = expiresAt;
                qrSize = size;
            });
        QObject::connect(&login, &DeviceLogin::qrCodeRequestFailed, [this] { ++qrFailures; });
        QObject::connect(&login, &DeviceLogin::openInExternalBrowser, [this](const QString& url) { browserUrl = url; });
    }

    // Each wait moves the clock on by its length, and may abort the attempt.
    void wait(std::chrono::milliseconds duration, const AbortSignal&)
    {
        const std::lock_guard lock(mutex);
        waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
        if (abortInWait) {
            abortSignal.abort(fundamentals::AbortReason::AuthLost);
        }
        clock.advance(duration);
    }

    SignInResult signIn(AuthenticationMethod method = AuthenticationMethod::QrCode)
    {
        return login.obtainRefreshToken(abortSignal, method, [this](bool forceRefresh) {
            forcedFlags.push_back(forceRefresh);
            return Optional<internals::PlatformToken>(internals::PlatformToken{"ticket+1", "steam_app_ticket"});
        });
    }

    // The secrets grep: no line of the default or the traffic log holds one of the tokens whole.
    void expectNeverLoggedWhole(const std::vector<std::string>& secrets) const
    {
        std::vector<std::string> lines = log.texts();
        const std::vector<std::string> trafficLines = traffic.texts();
        lines.insert(lines.end(), trafficLines.begin(), trafficLines.end());
        for (const std::string& secret : secrets) {
            ASSERT_FALSE(secret.empty());
            for (const std::string& line : lines) {
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
            }
        }
    }

    [[nodiscard]] std::size_t polls() const { return service.requestsTo(ScriptedAccountService::tokenPath).size(); }

    test_support::DefaultLoggerCapture log;
    // The traffic log too, where every request and answer is dumped.
    test_support::LogCapture traffic{"HttpTraffic"};
    test_support::TestHttpServer server;
    ScriptedAccountService service{server, clientId, clientSecret};
    ZelAccountService account{
        clientId, clientSecret, [this] { return service.host(); }, [this] { return service.host(); }};
    test_support::ManualSteadyClock clock;
    testing::ManagerWithAuthenticator http;
    DeviceLogin login{http.manager, account, false, fundamentals::platforms::steam, environment::game_ids::grimoval3,
        clock, [this](std::chrono::milliseconds duration, const AbortSignal& signal) { wait(duration, signal); }};
    AbortSignal abortSignal;

    std::mutex mutex;
    std::vector<long> waits;
    bool abortInWait = false;
    std::vector<bool> forcedFlags;
    QString qrAddress;
    QString qrPath;
    fundamentals::chrono_algorithms::EpochTimePoint qrExpiresAt{};
    int qrSize = 0;
    int qrFailures = 0;
    QString browserUrl;
};

TEST_F(DeviceLoginTest, pollingEndsWithTheServicesVerdictOrTheCodesLifetime)
{
    struct Case {
        const char* name;
        std::vector<DevicePoll> polls;
        std::uint32_t expiresIn;
        std::int32_t interval;
        State expected;
        std::vector<long> waits;
        std::size_t polls_;
    };
    const std::vector<Case> cases = {
        {"granted", {DevicePoll::Pending, DevicePoll::Grant}, 600, 5, State::Success, {5, 5}, 2},
        {"denied", {DevicePoll::Pending, DevicePoll::Denied}, 600, 5, State::Denied, {5, 5}, 2},
        {"expired code", {DevicePoll::Pending, DevicePoll::Expired}, 600, 5, State::TimedOut, {5, 5}, 2},
        {"slow down raises the interval", {DevicePoll::SlowDown, DevicePoll::SlowDown, DevicePoll::Grant}, 600, 5,
            State::Success, {5, 10, 15}, 3},
        {"lifetime over while pending", {DevicePoll::Pending}, 12, 5, State::TimedOut, {5, 5, 5}, 2},
        {"one second is kept", {DevicePoll::Pending, DevicePoll::Grant}, 600, 1, State::Success, {1, 1}, 2},
        {"zero interval waits the default", {DevicePoll::Pending, DevicePoll::Pending, DevicePoll::Grant}, 600, 0,
            State::Success, {5, 5, 5}, 3},
        {"negative interval waits the default", {DevicePoll::Pending}, 12, -3, State::TimedOut, {5, 5, 5}, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        server.reset();
        ScriptedAccountService fresh(server, clientId, clientSecret);
        fresh.scriptDevicePolls(test.polls);
        fresh.setDeviceTiming(test.expiresIn, test.interval);
        waits.clear();

        const SignInResult result = signIn();
        EXPECT_EQ(result.state, test.expected);
        EXPECT_EQ(waits, test.waits);
        EXPECT_EQ(fresh.requestsTo(ScriptedAccountService::tokenPath).size(), test.polls_);
        if (test.expected == State::Success) {
            EXPECT_EQ(result.refreshToken, fresh.lastRefreshToken());
            expectNeverLoggedWhole({fresh.lastRefreshToken(), fresh.lastAccessToken()});
            EXPECT_EQ(result.userName, "Wren");
            EXPECT_EQ(result.userId, 4242U);
        } else {
            EXPECT_TRUE(result.refreshToken.empty());
        }
    }
}

TEST_F(DeviceLoginTest, anyDenialEndsPollingWhateverItsDescription)
{
    service.queueTokenAnswers({jsonReply(400, R"({"error":"access_denied","error_description":"Other words"})")});
    EXPECT_EQ(signIn().state, State::Denied);
    EXPECT_EQ(polls(), 1U);
}

// A failed poll's reply reaches its debug line masked as every error body is, on one line whatever
// the reply holds: no token of it is ever logged whole.
TEST_F(DeviceLoginTest, aFailedPollsReplyIsLoggedMaskedOnOneLine)
{
    const std::string token = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiI0MjQyIn0.c2lnbmF0dXJlLW9mLXRoZS10b2tlbg";
    const std::string page = "<!DOCTYPE html>\n<html><head><title>500 Internal Server Error</title></head>\n"
                             "<body><h1>Internal Server Error</h1>\n<p>Granting the refresh token "
        + token + " to the device failed.</p>\n<hr><address>gateway</address>\n</body></html>\n";
    struct Case {
        const char* name;
        ScriptedReply reply;
        // What of the reply stays readable in the line.
        std::string kept;
    };
    const std::vector<Case> cases{
        {"a 400 reply with a refresh token",
            jsonReply(400, R"({"error":"authorization_pending","refresh_token":")" + token + "\"}"),
            R"({"error":"authorization_pending","refresh_token":"eyJhbGci)"},
        {"camel-case spellings",
            jsonReply(400,
                R"({"error":"slow_down","accessToken":")" + token + R"(","refreshToken":")" + token + R"(","idToken":")"
                    + token + "\"}"),
            R"({"error":"slow_down","accessToken":"eyJhbGci)"},
        {"id and auth tokens, nested",
            jsonReply(400, R"({"error":"x","session":{"id_token":")" + token + R"(","auth_token":")" + token + "\"}}"),
            R"({"error":"x","session":{)"},
        // A 4xx status: after a 5xx the client holds the next request back on the wall clock.
        {"an HTML error page quoting a token", ScriptedReply::ofStatus(403, page), R"(<!DOCTYPE html>\n<html>)"},
        {"line feeds and NULs",
            ScriptedReply::ofStatus(
                400, "bad gateway\r\nupstream said:\n" + token + std::string("\0\0", 2) + "\nend of the reply\n"),
            R"(bad gateway\r\nup)"},
        {"a JSON reply spread over lines",
            jsonReply(400, "{\"error\":\"authorization_pending\",\r\n\"refresh_token\":\"" + token + "\"\n}"),
            R"({"error":"authorization_pending","refresh_token":"eyJhbGci)"},
    };
    const std::string linePrefix = "The Device Login authentication check failed with the reply '";
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::size_t before = log.texts().size();
        service.queueTokenAnswers({row.reply, jsonReply(400, R"({"error":"access_denied"})")});

        EXPECT_EQ(signIn().state, State::Denied);

        const std::vector<std::string> lines = log.texts();
        std::vector<std::string> pollLines;
        for (std::size_t index = before; index < lines.size(); ++index) {
            if (lines[index].find(linePrefix) != std::string::npos) {
                pollLines.push_back(lines[index]);
            }
        }
        ASSERT_EQ(pollLines.size(), 1U);
        EXPECT_NE(pollLines.front().find(linePrefix + row.kept), std::string::npos) << pollLines.front();
        EXPECT_EQ(pollLines.front().find_first_of(std::string("\r\n\0", 3)), std::string::npos) << pollLines.front();
        expectNeverLoggedWhole({token});
    }
}

TEST_F(DeviceLoginTest, anAbortBeforeAPollCancelsAndOneDuringAPollFails)
{
    abortInWait = true;
    EXPECT_EQ(signIn().state, State::Cancelled);
    EXPECT_EQ(polls(), 0U);

    // The abort arrives while the poll is on its way.
    AbortSignal duringPoll;
    server.handle("POST", std::string(ScriptedAccountService::tokenPath), [&duringPoll](const auto&) {
        duringPoll.abort(fundamentals::AbortReason::AuthLost);
        return jsonReply(400, R"({"error":"authorization_pending"})");
    });
    abortInWait = false;
    const SignInResult result = login.obtainRefreshToken(duringPoll, AuthenticationMethod::ExternalBrowser, {});
    EXPECT_EQ(result.state, State::Failed);
    EXPECT_EQ(browserUrl.toStdString(), ScriptedAccountService::verificationAddress());
}

TEST_F(DeviceLoginTest, anExpiredPlatformTokenIsRenewedOnceThenLeftOut)
{
    const ScriptedReply expired = jsonReply(400, R"({"error":"expired_platform_token"})");
    service.queueDeviceAnswers({expired, expired});
    service.scriptDevicePolls({DevicePoll::Grant});

    EXPECT_EQ(signIn().state, State::Success);
    EXPECT_EQ(forcedFlags, (std::vector<bool>{false, true}));
    const auto requests = service.requestsTo(ScriptedAccountService::devicePath);
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(requests[1].formField("vhz_platform_token"), "ticket+1");
    EXPECT_FALSE(requests[2].formField("vhz_platform_token").has_value());
    EXPECT_FALSE(requests[2].formField("vhz_platform_token_type").has_value());
    EXPECT_TRUE(log.contains("Exceeded maximum number of retries (2) for expired platform token."));
    // The QR code is handed out with the code's end on the system clock.
    EXPECT_EQ(qrAddress.toStdString(), ScriptedAccountService::verificationAddress());
    EXPECT_GT(qrSize, 20);
    const auto expectedEnd = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now())
        + std::chrono::seconds(600);
    EXPECT_LE(std::chrono::abs(qrExpiresAt - expectedEnd), std::chrono::seconds(5));
}

TEST_F(DeviceLoginTest, deviceDataThatCannotBeUsedEndsTheSignInWithAnError)
{
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::string message;
        int qrFailures;
    };
    const std::vector<Case> cases = {
        {"not JSON", ScriptedReply::ok("<html>"), "Received failed response on Device Login data request.", 1},
        {"field missing", jsonReply(200, R"({"device_code":"x","user_code":"y"})"), "verification_uri", 0},
        // Last: a 5xx answer holds the service's next requests back.
        {"refused", jsonReply(500, R"({"error":"server"})"), "Received failed response on Device Login data request.",
            1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        qrFailures = 0;
        service.queueDeviceAnswers({test.reply});
        try {
            static_cast<void>(signIn());
            ADD_FAILURE() << "no error";
        } catch (const error_handling::TracedError& error) {
            EXPECT_NE(error.message().find(test.message), std::string::npos) << error.message();
        }
        EXPECT_EQ(qrFailures, test.qrFailures);
    }
    EXPECT_EQ(polls(), 0U);
    EXPECT_THROW(static_cast<void>(signIn(AuthenticationMethod::PersistedCredentials)), error_handling::TracedError);
}

// The modules that the path data draws, as rows of the code without its border.
std::vector<std::vector<bool>> modulesOf(const internals::QrCodePath& code)
{
    std::vector<std::vector<bool>> grid(code.size, std::vector<bool>(code.size, false));
    const QStringList commands = code.path.split(QLatin1Char(' '));
    const QRegularExpression square(QStringLiteral("^M(\\d+),(\\d+)h1v1h-1z$"));
    for (const QString& command : commands) {
        const QRegularExpressionMatch match = square.match(command);
        EXPECT_TRUE(match.hasMatch()) << command.toStdString();
        const int x = match.captured(1).toInt() - 2;
        const int y = match.captured(2).toInt() - 2;
        EXPECT_TRUE(x >= 0 && y >= 0 && x < code.size && y < code.size) << command.toStdString();
        if (x >= 0 && y >= 0 && x < code.size && y < code.size) {
            grid[y][x] = true;
        }
    }
    return grid;
}

TEST(QrCodePath, drawsAReadableCodeOfTheAddressAtLevelMediumOrBetter)
{
    const internals::QrCodePath code
        = internals::qrCodePath(QString::fromStdString(ScriptedAccountService::verificationAddress()));
    const int size = code.size;
    ASSERT_EQ((size - 17) % 4, 0);
    // 55 bytes need version 4 at level Medium.
    EXPECT_EQ(size, 33);
    const auto grid = modulesOf(code);
    const auto dark = [&grid](int x, int y) { return static_cast<bool>(grid[y][x]); };

    // The three finder patterns, each with its light separator.
    for (const auto& [left, top] : {std::pair{0, 0}, std::pair{size - 7, 0}, std::pair{0, size - 7}}) {
        for (int dy = -1; dy <= 7; ++dy) {
            for (int dx = -1; dx <= 7; ++dx) {
                const int x = left + dx;
                const int y = top + dy;
                if (x < 0 || y < 0 || x >= size || y >= size) {
                    continue;
                }
                const int ring = std::max(std::abs(dx - 3), std::abs(dy - 3));
                EXPECT_EQ(dark(x, y), ring != 2 && ring != 4) << x << "," << y;
            }
        }
    }
    // The timing patterns alternate, and the one module that is always dark is.
    for (int i = 8; i < size - 8; ++i) {
        EXPECT_EQ(dark(i, 6), i % 2 == 0);
        EXPECT_EQ(dark(6, i), i % 2 == 0);
    }
    EXPECT_TRUE(dark(8, size - 8));

    // The format information beside the top-left finder: a valid BCH code word naming the level.
    int bits = 0;
    const auto put = [&bits](int bit, bool value) { bits |= (value ? 1 : 0) << bit; };
    for (int i = 0; i <= 5; ++i) {
        put(i, dark(8, i));
    }
    put(6, dark(8, 7));
    put(7, dark(8, 8));
    put(8, dark(7, 8));
    for (int i = 9; i < 15; ++i) {
        put(i, dark(14 - i, 8));
    }
    const int unmasked = bits ^ 0x5412;
    const int data = unmasked >> 10;
    int remainder = data;
    for (int i = 0; i < 10; ++i) {
        remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
    }
    EXPECT_EQ(unmasked, (data << 10) | remainder) << "format bits " << bits;
    const int level = data >> 3; // L 1, M 0, Q 3, H 2
    EXPECT_NE(level, 1);
}

TEST(QrCodePath, placesEachDarkModuleAfterTheBorderRowsFirst)
{
    const std::set<std::pair<int, int>> darkModules = {{0, 1}, {1, 0}, {2, 2}};
    EXPECT_EQ(internals::toSvgPath(3,
                  [&](int x, int y) {
                      return darkModules.contains({x, y});
                  })
                  .toStdString(),
        " M3,2h1v1h-1z M2,3h1v1h-1z M4,4h1v1h-1z");
    EXPECT_EQ(internals::toSvgPath(2, [](int x, int y) { return x == y; }).toStdString(), "M2,2h1v1h-1z M3,3h1v1h-1z");
    EXPECT_THROW(static_cast<void>(internals::toSvgPath(2147483644, [](int, int) { return false; })),
        error_handling::TracedError);
}

} // namespace
} // namespace zel::authentication
