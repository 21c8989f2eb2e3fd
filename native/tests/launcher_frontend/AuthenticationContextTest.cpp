/*
 * Feeds sign-in, refresh, sign-out and QR code reports into two contexts by hand and checks the
 * signals and log lines that follow. The first context holds a sign-in state and an access token
 * that can move apart: a failed sign-in touches at most the state, a refresh at most the token,
 * while a success or a sign-out can change both. The second holds avatar, name, id and email and
 * signals just those that differ from before. Spies and lambdas record during the call, so the
 * order of events can be compared directly.
 */
#include "zel/launcher_frontend/external/launcher_frontend/AuthenticationContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/UserContext.h"

#include "zel/configuration/RemoteConfiguration.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/LogLines.h"

#include <QtCore/QMetaProperty>
#include <QtCore/QVariantMap>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::launcher_frontend {
namespace {

using authentication::AuthenticationMethod;
using authentication::SignInResult;
using http::AuthenticationTokens;
using SignInState = AuthenticationContext::SignInState;

// Both tokens are long and begin with the same characters but differ later. The log test can thus
// look for a short prefix and still prove that the whole text is absent, and going from one to the
// other is a real change.
const std::string firstToken = "eyJhbGciOiJSUzI1NiJ9.first-access-token-0123456789abcdefghijklmnopqrstuvwxyz";
const std::string secondToken = "eyJhbGciOiJSUzI1NiJ9.second-access-token-zyxwvutsrqponmlkjihgfedcba9876543210";

SignInResult success(const std::string& accessToken)
{
    SignInResult result;
    result.state = SignInResult::State::Success;
    result.accessToken = accessToken;
    return result;
}

SignInResult failure()
{
    SignInResult result;
    result.state = SignInResult::State::Failed;
    // Filled in although the sign-in failed: if the context ignored the state and published it,
    // the steps that expect no token signal would fail.
    result.accessToken = "never-published";
    return result;
}

// Takes the first argument of each recorded signal as text. A null value would come out as an
// empty string here, so the token checks that must tell the two apart read the QVariant itself.
QStringList texts(const QSignalSpy& spy)
{
    QStringList values;
    for (const QList<QVariant>& arguments : spy) {
        values.push_back(arguments.at(0).toString());
    }
    return values;
}

class AuthenticationContextTest : public ::testing::Test {
protected:
    // Declared first, so the capture exists before the context is built and is destroyed after it.
    test_support::DefaultLoggerCapture log;
    std::unique_ptr<QObject> window = std::make_unique<QObject>();
    AuthenticationContext* context = new AuthenticationContext(true, window.get());
    // A spy records from its construction on, and both need the context, so they must stay below
    // it.
    QSignalSpy states{context, &AuthenticationContext::signInStateChanged};
    QSignalSpy tokens{context, &AuthenticationContext::accessTokenChanged};
};

TEST_F(AuthenticationContextTest, registersAsAuthenticationAndStartsNotAttemptedWithoutToken)
{
    const frontend_contexts::ContextRegistration registration = context->registration();
    EXPECT_EQ(registration.name, "authentication");
    EXPECT_FALSE(registration.initMethod.hasValue());
    EXPECT_EQ(context->signInState(), "notAttempted");
    EXPECT_TRUE(context->accessToken().isNull());
    // The page sees the true that the fixture passed to the constructor. The property is marked
    // constant, so a reader may keep its value and expect no change signal.
    EXPECT_EQ(context->useZelAuth(), QVariant(true));
    const QMetaObject* meta = context->metaObject();
    EXPECT_TRUE(meta->property(meta->indexOfProperty("useZelAuth")).isConstant());
}

TEST_F(AuthenticationContextTest, stateTextsAndTheirConversion)
{
    // The position in this list is the numeric enum value, from 0 for notAttempted to 7 for
    // signedOut. Reordering the enum or adding a value in the middle breaks the comparison.
    const std::vector<std::string> expected{"notAttempted", "inProgress", "refreshTokenFailed",
        "authorizationCodeFailed", "externalBrowserLoginFailed", "qrCodeLoginFailed", "succeeded", "signedOut"};
    for (int value = 0; value < static_cast<int>(expected.size()); ++value) {
        EXPECT_EQ(toString(static_cast<SignInState>(value)).toStdString(), expected[value]);
    }
    // 8 is the first number past signedOut. The conversion must throw instead of returning some
    // text, and the message must carry the number; the failure line is reached only if nothing was
    // thrown.
    try {
        (void)toString(static_cast<SignInState>(8));
        ADD_FAILURE() << "no error for 8";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
            "Unrecognised conversion of the strong enumeration type AuthenticationContext::SignInState(8) to its weak "
            "type mapping.");
    }
}

// One sign-in life, step by step: what each authenticator report makes the page see.
TEST_F(AuthenticationContextTest, signInStateMachine)
{
    // The two lists hold the signals expected from this step alone, so an empty list means that
    // the step must stay silent.
    struct Step {
        std::string name;
        std::function<void()> report;
        QStringList states;
        QVariantList tokens;
    };
    // The result is captured by value because the temporary passed in is gone by the time the step
    // runs.
    const auto finished = [this](AuthenticationMethod method, const SignInResult& result) {
        return [this, method, result] { context->onSignInFinished(method, result); };
    };
    // All steps share one context, so each starts from what the one before left behind and their
    // order matters. A second signInStarted is silent because the state is already inProgress.
    // Cancelling goes back to notAttempted while the token of the first success is still held.
    // Method 9 is none of the known ones, so its failure changes neither state nor token.
    const std::vector<Step> steps{
        {"signInStarted", [this] { context->onSignInStarted(); }, {"inProgress"}, {}},
        {"signInStarted again", [this] { context->onSignInStarted(); }, {}, {}},
        {"success", finished(AuthenticationMethod::PersistedCredentials, success(firstToken)), {"succeeded"},
            {QString::fromStdString(firstToken)}},
        // A failure after a success keeps the old token.
        {"authorization code failed", finished(AuthenticationMethod::AuthorizationCode, failure()),
            {"authorizationCodeFailed"}, {}},
        {"signInStarted", [this] { context->onSignInStarted(); }, {"inProgress"}, {}},
        {"signInCancelled", [this] { context->onSignInCancelled(); }, {"notAttempted"}, {}},
        {"external browser failed", finished(AuthenticationMethod::ExternalBrowser, failure()),
            {"externalBrowserLoginFailed"}, {}},
        {"QR code failed", finished(AuthenticationMethod::QrCode, failure()), {"qrCodeLoginFailed"}, {}},
        {"refresh token failed", finished(AuthenticationMethod::PersistedCredentials, failure()),
            {"refreshTokenFailed"}, {}},
        {"failure of a method outside the four", finished(static_cast<AuthenticationMethod>(9), failure()), {}, {}},
        {"success with another token", finished(AuthenticationMethod::QrCode, success(secondToken)), {"succeeded"},
            {QString::fromStdString(secondToken)}},
        {"signOutFinished", [this] { context->onSignOutFinished(); }, {"signedOut"}, {QVariant()}},
        {"signOutFinished again", [this] { context->onSignOutFinished(); }, {}, {}},
    };
    for (const Step& step : steps) {
        // Without clearing, the signals of earlier steps would be counted again.
        states.clear();
        tokens.clear();
        step.report();
        EXPECT_EQ(texts(states), step.states) << step.name;
        // Copied as QVariant and not as text, so that the null sent at sign-out stays different
        // from an empty string.
        QVariantList sentTokens;
        for (const QList<QVariant>& arguments : tokens) {
            sentTokens.push_back(arguments.at(0));
        }
        EXPECT_EQ(sentTokens, step.tokens) << step.name;
        // A silent step has no last state to compare with, and back() on an empty list is not
        // allowed.
        if (!step.states.isEmpty()) {
            EXPECT_EQ(context->signInState(), step.states.back()) << step.name;
        }
    }
    EXPECT_TRUE(context->accessToken().isNull());
    // The log line names the old and the new state, so both ends of a change can be checked.
    EXPECT_TRUE(log.contains("Native->Frontend: Changing SignInState 'notAttempted'->'inProgress'."));
    EXPECT_TRUE(log.contains("Native->Frontend: Changing SignInState 'succeeded'->'signedOut'."));
}

TEST_F(AuthenticationContextTest, theTokenIsSetBeforeTheSuccessStateAndClearedAfterSignOut)
{
    std::vector<std::string> events;
    QObject::connect(context, &AuthenticationContext::signInStateChanged,
        [&events](const QString& state) { events.push_back("state " + state.toStdString()); });
    QObject::connect(context, &AuthenticationContext::accessTokenChanged, [&events](const QVariant& token) {
        events.push_back(token.isNull() ? "token null" : "token " + token.toString().toStdString());
    });
    context->onSignInFinished(AuthenticationMethod::AuthorizationCode, success("abc"));
    context->onSignOutFinished();
    // With the token sent first, a page that reacts to "succeeded" can already read it. Sign-out
    // runs the other way round: the state changes first, then the token becomes null.
    EXPECT_EQ(events, (std::vector<std::string>{"token abc", "state succeeded", "state signedOut", "token null"}));
}

TEST_F(AuthenticationContextTest, signOutWhenNeverSignedInChangesOnlyTheState)
{
    context->onSignOutFinished();
    EXPECT_EQ(texts(states), QStringList{"signedOut"});
    // The token was null already, so clearing it is no change and sends nothing.
    EXPECT_EQ(tokens.count(), 0);
}

TEST_F(AuthenticationContextTest, theTokenNeverReachesTheLogWhole)
{
    context->onSignInFinished(AuthenticationMethod::PersistedCredentials, success(firstToken));
    context->onAccessTokenRefreshed(
        AuthenticationTokens(secondToken, "refresh", 7, 3600, {}, AuthenticationTokens::Status::Success));
    context->onSignOutFinished();

    // Sign-in, refresh and sign-out each change the token once, which gives three signals and,
    // further down, three log lines.
    ASSERT_EQ(tokens.count(), 3);
    std::vector<std::string> tokenLines;
    for (const std::string& line : test_support::logLines(log)) {
        // Every captured line is searched, not only those about the token, so a leak through
        // another message fails the test too.
        EXPECT_EQ(line.find(firstToken), std::string::npos) << line;
        EXPECT_EQ(line.find(secondToken), std::string::npos) << line;
        if (line.starts_with("Native->Frontend: Changing the access token")) {
            tokenLines.push_back(line);
        }
    }
    ASSERT_EQ(tokenLines.size(), 3U);
    // What may be logged is a shortened form: at least the first four characters, with "..." in
    // place of the rest. A cleared token is written as <NULL>.
    EXPECT_NE(tokenLines[0].find(firstToken.substr(0, 4)), std::string::npos) << tokenLines[0];
    EXPECT_NE(tokenLines[0].find("..."), std::string::npos) << tokenLines[0];
    EXPECT_EQ(tokenLines[2], "Native->Frontend: Changing the access token to '<NULL>'.");
}

TEST_F(AuthenticationContextTest, onlyASuccessfulRefreshChangesTheToken)
{
    using Status = AuthenticationTokens::Status;
    // A token must be held before the refreshes start. The spies are then cleared so that only the
    // refreshes count.
    context->onSignInFinished(AuthenticationMethod::PersistedCredentials, success(firstToken));
    tokens.clear();
    states.clear();
    for (const Status status :
        {Status::InvalidRequest, Status::Failed, Status::Denied, Status::TimedOut, Status::Cancelled}) {
        // Each refused refresh carries a token that differs from the held one, so a context that
        // skipped the status check would send a signal here.
        context->onAccessTokenRefreshed(AuthenticationTokens(secondToken, "", 7, 3600, {}, status));
        EXPECT_EQ(tokens.count(), 0) << static_cast<int>(status);
    }
    // The token already held is no change either.
    context->onAccessTokenRefreshed(AuthenticationTokens(firstToken, "", 7, 3600, {}, Status::Success));
    EXPECT_EQ(tokens.count(), 0);

    context->onAccessTokenRefreshed(AuthenticationTokens(secondToken, "", 7, 3600, {}, Status::Success));
    ASSERT_EQ(tokens.count(), 1);
    EXPECT_EQ(tokens.at(0).at(0), QVariant(QString::fromStdString(secondToken)));
    // Neither the refused refreshes nor the successful one may touch the sign-in state.
    EXPECT_TRUE(states.isEmpty());
}

TEST_F(AuthenticationContextTest, qrCodeExpiryIsCutTo32Bits)
{
    using fundamentals::chrono_algorithms::EpochTimePoint;
    struct Case {
        std::int64_t seconds;
        std::uint32_t sent;
    };
    // Only the low 32 bits of the seconds are sent. 4294967295 is the largest value that fits and
    // passes unchanged; 4294967296 + 5 is one full round more, so 5 is left.
    const std::vector<Case> cases{
        {0, 0U},
        {1'765'000'000, 1'765'000'000U},
        {4'294'967'295, 4'294'967'295U},
        {4'294'967'296 + 5, 5U},
    };
    QSignalSpy codes(context, &AuthenticationContext::qrCodeReceived);
    for (const Case& c : cases) {
        codes.clear();
        context->onQrCodeReceived(QStringLiteral("https://login.test/device?code=AB12"), QStringLiteral("M0 0h1v1H0z"),
            EpochTimePoint(std::chrono::seconds(c.seconds)), 29);
        ASSERT_EQ(codes.count(), 1);
        const QList<QVariant> arguments = codes.at(0);
        EXPECT_EQ(arguments.at(0).toString(), "https://login.test/device?code=AB12");
        EXPECT_EQ(arguments.at(1).toString(), "M0 0h1v1H0z");
        EXPECT_EQ(arguments.at(2).value<std::uint32_t>(), c.sent) << c.seconds;
        EXPECT_EQ(arguments.at(3).toInt(), 29);
    }
}

TEST_F(AuthenticationContextTest, deviceLoginAddressAndItsCancellation)
{
    QSignalSpy urls(context, &AuthenticationContext::deviceLoginUrlChanged);
    QSignalSpy cancels(context, &AuthenticationContext::cancelDeviceLoginRequested);

    // With no address set there is nothing to clear, so only the cancel request goes out.
    context->cancelDeviceLogin();
    EXPECT_EQ(urls.count(), 0);
    EXPECT_EQ(cancels.count(), 1);

    context->setDeviceLoginUrl(QStringLiteral("https://login.test/device"));
    // Setting the same address again is no change and sends no second signal.
    context->setDeviceLoginUrl(QStringLiteral("https://login.test/device"));
    context->cancelDeviceLogin();
    // The empty text comes from the second cancel, which clears the address as well as sending its
    // request.
    EXPECT_EQ(texts(urls), (QStringList{"https://login.test/device", ""}));
    EXPECT_EQ(cancels.count(), 2);
    // The full list is compared, so this also proves that setting the address writes no log line.
    EXPECT_EQ(test_support::logLines(log),
        (std::vector<std::string>{"Frontend->Native: cancelDeviceLogin.", "Frontend->Native: cancelDeviceLogin."}));
}

TEST_F(AuthenticationContextTest, authorizationCodeGoesOutWithTheEncodedRedirectOfTheEmbedHost)
{
    // The remote configuration is shared by the whole process, so a copy is kept to put back
    // later.
    const configuration::RemoteConfiguration previous = configuration::remoteConfigurationCopy();
    configuration::RemoteConfiguration changed = previous;
    changed.endpoints["embed"] = "embed.example.test:8443";
    configuration::setRemoteConfiguration(std::move(changed));
    QSignalSpy requests(context, &AuthenticationContext::signInWithAuthorizationCodeRequested);

    context->signInWithAuthorizationCode(QStringLiteral("code-123"));
    context->signInWithAuthorizationCode(QString());
    // Restored before the first assertion, because a failing ASSERT leaves the test at once and
    // later tests would then run with the changed host.
    configuration::RemoteConfiguration restored = previous;
    configuration::setRemoteConfiguration(std::move(restored));

    ASSERT_EQ(requests.count(), 2);
    EXPECT_EQ(requests.at(0).at(0).toString(), "code-123");
    // The text around the host is percent-encoded, but the host goes in as configured. That is why
    // the colon after https is %3A while the one before the port stays a plain colon.
    EXPECT_EQ(
        requests.at(0).at(1).toString(), "https%3A%2F%2Fembed.example.test:8443%2Fon_login_success%3Forigin%3Dclient");
    // A null code is not dropped: the request still goes out, with empty text.
    EXPECT_EQ(requests.at(1).at(0).toString(), "");
    // The code is a secret: the slot logs nothing.
    EXPECT_TRUE(log.texts().empty());
}

class UserContextTest : public ::testing::Test {
protected:
    // The members below are initialised before this body runs, so context can be connected here
    // although it is declared further down.
    UserContextTest()
    {
        // Builds one recorder per signal. All four append to the same list, so the tests see the
        // order across properties as well as the values.
        const auto record = [this](const char* name) {
            return [this, name](const QVariant& value) {
                std::string text = value.isNull() ? "null" : value.toString().toStdString();
                // A map has no text form of its own, so the two avatar addresses are joined, as in
                // "avatar a.png|b.png".
                if (value.userType() == QMetaType::QVariantMap) {
                    const QVariantMap map = value.toMap();
                    text = map.value("avatar1x").toString().toStdString() + "|"
                        + map.value("avatar2x").toString().toStdString();
                }
                events.push_back(std::string(name) + " " + text);
            };
        };
        QObject::connect(context, &UserContext::avatarChanged, record("avatar"));
        QObject::connect(context, &UserContext::nameChanged, record("name"));
        QObject::connect(context, &UserContext::idChanged, record("id"));
        QObject::connect(context, &UserContext::emailChanged, record("email"));
    }

    // Builds a successful result in which only the avatar addresses and the id vary; name and
    // email stay fixed, so they count as changed only after a null.
    static SignInResult user(const std::string& avatar1x, const std::string& avatar2x, std::uint64_t id)
    {
        SignInResult result = success("token");
        result.avatarUrl = avatar1x;
        result.avatar2xUrl = avatar2x;
        result.userName = "Wanderer";
        result.userId = id;
        result.email = "wanderer@example.test";
        return result;
    }

    std::unique_ptr<QObject> window = std::make_unique<QObject>();
    UserContext* context = new UserContext(window.get());
    std::vector<std::string> events;
};

TEST_F(UserContextTest, signInsAndSignOutsPublishOnlyWhatChanged)
{
    struct Step {
        std::string name;
        std::function<void()> report;
        std::vector<std::string> events;
    };
    // This id is above the signed 64-bit range, so a conversion through a signed type would show
    // up as a wrong text.
    const std::uint64_t largestId = std::numeric_limits<std::uint64_t>::max();
    // The steps build on each other: each lists only what differs from the values left by the one
    // before.
    const std::vector<Step> steps{
        {"failed sign-in",
            [&] {
                // The denied result carries full user data, so the silence shows that the state
                // decides and not missing fields.
                context->onSignInFinished(AuthenticationMethod::QrCode, [] {
                    SignInResult failed = user("a.png", "b.png", 1);
                    failed.state = SignInResult::State::Denied;
                    return failed;
                }());
            },
            {}},
        // One empty address: no avatar at all.
        {"one avatar address empty",
            [&] {
                // The avatar was null before and stays null, so it sends no signal; the other
                // three follow in the order name, id, email.
                context->onSignInFinished(AuthenticationMethod::PersistedCredentials, user("", "b.png", largestId));
            },
            {"name Wanderer", "id 18446744073709551615", "email wanderer@example.test"}},
        {"both avatar addresses",
            [&] {
                context->onSignInFinished(
                    AuthenticationMethod::PersistedCredentials, user("a.png", "b.png", largestId));
            },
            {"avatar a.png|b.png"}},
        {"the same user again",
            [&] {
                // Another sign-in method with the same user data changes no property, so nothing
                // is sent.
                context->onSignInFinished(AuthenticationMethod::ExternalBrowser, user("a.png", "b.png", largestId));
            },
            {}},
        {"sign-out", [&] { context->onSignOutFinished(); }, {"avatar null", "name null", "id null", "email null"}},
        {"sign-out again", [&] { context->onSignOutFinished(); }, {}},
    };
    for (const Step& step : steps) {
        events.clear();
        step.report();
        EXPECT_EQ(events, step.events) << step.name;
    }
}

TEST_F(UserContextTest, theIdIsTextAndThePageMayWriteEveryProperty)
{
    // This is 2^53 + 1, the first whole number a JavaScript number cannot hold; it would be
    // rounded to 9007199254740992. As text it keeps its last digit.
    context->onSignInFinished(AuthenticationMethod::PersistedCredentials, user("a", "b", 9'007'199'254'740'993U));
    EXPECT_EQ(context->id().userType(), QMetaType::QString);
    EXPECT_EQ(context->id().toString(), "9007199254740993");
    EXPECT_EQ(context->registration().name, "user");
    const QMetaObject* meta = context->metaObject();
    for (const char* name : {"avatar", "name", "id", "email"}) {
        // An unknown name gives an invalid property, which is not writable, so a renamed property
        // fails here too.
        EXPECT_TRUE(meta->property(meta->indexOfProperty(name)).isWritable()) << name;
    }
}

} // namespace
} // namespace zel::launcher_frontend
