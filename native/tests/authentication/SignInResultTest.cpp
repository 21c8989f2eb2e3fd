/*
 * Checks the sign-in result type: how its enumerations print, what a fresh or moved-from result
 * holds, and how a result turns into the tokens of the HTTP layer. The cases share no state; each
 * builds its own results. A number outside the State enumeration has to end in an exception, both
 * when it is named and when it is converted.
 */
#include "zel/authentication/SignInResult.h"

#include "zel/error_handling/TracedError.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace zel::authentication {
namespace {

using State = SignInResult::State;
using Status = http::AuthenticationTokens::Status;

TEST(SignInResultTest, statesAndMethodsHaveTheirNamesAndRefuseOtherNumbers)
{
    // No letter and "n" give the name, "r" the bare number, "f" the number with the name in
    // brackets. The texts also pin Denied to 2 and Cancelled to 4, so reordering the enumerators
    // breaks this case.
    EXPECT_EQ(fmt::format("{}", State::Success), "Success");
    EXPECT_EQ(fmt::format("{:n}", State::TimedOut), "TimedOut");
    EXPECT_EQ(fmt::format("{:r}", State::Cancelled), "4");
    EXPECT_EQ(fmt::format("{:f}", State::Denied), "2 (Denied)");
    EXPECT_EQ(fmt::format("{}", AuthenticationMethod::PersistedCredentials), "PersistedCredentials");
    EXPECT_EQ(fmt::format("{:f}", AuthenticationMethod::QrCode), "3 (QrCode)");
    // QrCode is 3, so 4 is the next number after it and has no name.
    try {
        (void)fundamentals::toValueName(static_cast<AuthenticationMethod>(4));
        FAIL();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
            "Unrecognised conversion of the strong enumeration type AuthenticationMethod(4) to its weak type mapping.");
    }
    EXPECT_THROW((void)fundamentals::toValueName(static_cast<State>(-1)), std::logic_error);
}

TEST(SignInResultTest, aDefaultResultIsAnEmptyFailureAndAMoveEmptiesItsSource)
{
    const SignInResult empty;
    EXPECT_EQ(empty.state, State::Failed);
    EXPECT_TRUE(empty.accessToken.empty() && empty.email.empty());
    EXPECT_EQ(empty.userId, 0u);
    EXPECT_FALSE(empty.sessionId.hasValue());

    SignInResult full;
    full.state = State::Success;
    full.accessToken = "access";
    full.refreshToken = "refresh";
    full.userName = "name";
    full.email = "mail";
    full.avatarUrl = "a";
    full.avatar2xUrl = "b";
    full.userId = 9;
    full.sessionId = fundamentals::Optional<std::string>("session");
    SignInResult moved(std::move(full));
    EXPECT_EQ(moved.accessToken, "access");
    EXPECT_EQ(moved.sessionId.value(), "session");
    // The standard leaves a moved-from std::string valid but unspecified, so the empty source is a
    // promise of SignInResult itself.
    EXPECT_TRUE(full.accessToken.empty() && full.refreshToken.empty() && full.userName.empty()); // NOLINT
    EXPECT_FALSE(full.sessionId.hasValue()); // NOLINT

    SignInResult assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.email, "mail");
    // Move assignment has to empty its source just as move construction does.
    EXPECT_TRUE(moved.email.empty()); // NOLINT
}

TEST(SignInResultTest, theTokensCarryTheStatusOfTheState)
{
    const std::pair<State, Status> table[] = {{State::Success, Status::Success}, {State::Failed, Status::Failed},
        {State::Denied, Status::Denied}, {State::TimedOut, Status::TimedOut}, {State::Cancelled, Status::Cancelled}};
    // The tokens are expected for the unsuccessful states too: the state decides the status alone
    // and holds back no other field.
    for (const auto& [state, status] : table) {
        SignInResult result;
        result.state = state;
        result.accessToken = "access";
        result.refreshToken = "refresh";
        result.userId = 42;
        result.expiresIn = 3600;
        result.sessionId = fundamentals::Optional<std::string>("session");
        const http::AuthenticationTokens tokens = toAuthenticationTokens(result);
        EXPECT_EQ(tokens.status, status);
        EXPECT_EQ(tokens.accessToken, "access");
        EXPECT_EQ(tokens.refreshToken, "refresh");
        EXPECT_EQ(tokens.userId, 42u);
        EXPECT_EQ(tokens.expiresIn, 3600);
        EXPECT_EQ(tokens.sessionId.value(), "session");
    }
    SignInResult odd;
    odd.state = static_cast<State>(7);
    EXPECT_THROW((void)toAuthenticationTokens(odd), error_handling::TracedError);
}

} // namespace
} // namespace zel::authentication
