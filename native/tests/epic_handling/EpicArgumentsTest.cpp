/*
 * Tests how the command line from the Epic launcher is read, changed and logged. Two readers take
 * the exchange code and the sandbox id from the arguments. EpicArgumentAdjustor names the
 * authentication arguments to remove and the refresh token argument to add, and
 * game_handling::adjustedArguments applies both to a list. The loggable forms shorten the
 * credentials but leave the flags readable. All of them recognise an argument by the flag at its
 * start, with case mattering.
 */
#include "zel/epic_handling/EpicArguments.h"
#include "zel/epic_handling/EpicArgumentAdjustor.h"

#include "zel/fundamentals/text/StringUtilities.h"

#include "tests/support/common/DefaultLoggerCapture.h"

#include <gtest/gtest.h>

#include <Poco/Message.h>

#include <string>
#include <vector>

namespace zel::epic_handling {
namespace {

using fundamentals::Optional;

TEST(EpicArgumentReadersTest, takeTheValueOfTheFirstArgumentWithTheFlag)
{
    // An empty Optional means that no value was found; an empty string means that the flag was
    // there with nothing after its '='.
    struct Case {
        const char* name;
        QStringList arguments;
        Optional<std::string> exchangeCode;
        Optional<std::string> sandboxId;
    };
    // Only the part between the first and second '=' is the value: "-AUTH_PASSWORD=abc=def" gives
    // "abc", and "-epicsandboxid=x==" gives "x". The first argument that starts with the flag
    // decides, even if it has no '=' at all, as "-epicsandboxidXYZ" shows.
    const std::vector<Case> cases{
        {"as the Epic launcher passes them",
            {QStringLiteral("-AUTH_LOGIN=unused"), QStringLiteral("-AUTH_PASSWORD=a1b2c3"),
                QStringLiteral("-AUTH_TYPE=exchangecode"), QStringLiteral("-epicapp=Quarry"),
                QStringLiteral("-epicsandboxid=9f8e7d")},
            std::string("a1b2c3"), std::string("9f8e7d")},
        {"the first match counts",
            {QStringLiteral("-AUTH_PASSWORD=first"), QStringLiteral("-AUTH_PASSWORD=second"),
                QStringLiteral("-epicsandboxid=one"), QStringLiteral("-epicsandboxid=two")},
            std::string("first"), std::string("one")},
        {"a value is cut at its own '='",
            {QStringLiteral("-AUTH_PASSWORD=abc=def"), QStringLiteral("-epicsandboxid=x==")}, std::string("abc"),
            std::string("x")},
        {"an empty value", {QStringLiteral("-AUTH_PASSWORD="), QStringLiteral("-epicsandboxid=")}, std::string(),
            std::string()},
        {"a flag without '=' gives nothing, later ones are not looked at",
            {QStringLiteral("-AUTH_PASSWORD"), QStringLiteral("-AUTH_PASSWORD=later"),
                QStringLiteral("-epicsandboxidXYZ")},
            {}, {}},
        {"flags are case-sensitive", {QStringLiteral("-auth_password=a"), QStringLiteral("-EPICSANDBOXID=b")}, {}, {}},
        {"the flag must start the argument", {QStringLiteral("x-AUTH_PASSWORD=a"), QStringLiteral("--epicsandboxid=b")},
            {}, {}},
        {"UTF-8", {QStringLiteral("-epicsandboxid=s\u00e4nd")}, {}, std::string("s\xc3\xa4nd")},
        {"none", {}, {}, {}},
    };
    // One capture spans all rows, so the warning checked after the loop shows that some row logged
    // it, not which one.
    test_support::DefaultLoggerCapture log;
    for (const Case& item : cases) {
        EXPECT_EQ(exchangeCodeArgument(item.arguments), item.exchangeCode) << item.name;
        EXPECT_EQ(sandboxIdArgument(item.arguments), item.sandboxId) << item.name;
    }
    EXPECT_TRUE(log.contains(
        "The launcher argument starting with '-AUTH_PASSWORD' holds no value.", Poco::Message::PRIO_WARNING));
}

TEST(EpicArgumentAdjustorTest, theRefreshTokenReplacesTheAuthenticationArguments)
{
    // The adjustor is given a function that supplies the token, not the token itself.
    const EpicArgumentAdjustor adjustor([] { return std::string("refresh-7"); });
    EXPECT_EQ(adjustor.platform().value(), "epic");
    EXPECT_TRUE(adjustor.shouldAdjustArguments());
    EXPECT_EQ(adjustor.argumentsToAdd(), QStringList{QStringLiteral("-AUTH_REFRESHTOKEN=refresh-7")});
    // Flags without values: they are matched against the start of an argument, so "-AUTH_PASSWORD"
    // removes "-AUTH_PASSWORD=code".
    EXPECT_EQ(adjustor.argumentsToRemove(),
        (QStringList{QStringLiteral("-AUTH_LOGIN"), QStringLiteral("-AUTH_PASSWORD"), QStringLiteral("-AUTH_TYPE")}));

    struct Case {
        const char* name;
        QStringList arguments;
        QStringList adjusted;
    };
    // Each flag removes at most one argument. From "-AUTH_PASSWORD=one", "-x",
    // "-AUTH_PASSWORD=two" the first goes, the other two keep their order, and the refresh token
    // is appended after them.
    const std::vector<Case> cases{
        {"appended at the end, no gaps",
            {QStringLiteral("-AUTH_LOGIN=unused"), QStringLiteral("-AUTH_PASSWORD=code"),
                QStringLiteral("-AUTH_TYPE=exchangecode"), QStringLiteral("-modded")},
            {QStringLiteral("-modded"), QStringLiteral("-AUTH_REFRESHTOKEN=refresh-7")}},
        {"only the first of two is removed",
            {QStringLiteral("-AUTH_PASSWORD=one"), QStringLiteral("-x"), QStringLiteral("-AUTH_PASSWORD=two")},
            {QStringLiteral("-x"), QStringLiteral("-AUTH_PASSWORD=two"),
                QStringLiteral("-AUTH_REFRESHTOKEN=refresh-7")}},
        {"an equal argument is not added twice",
            {QStringLiteral("-AUTH_REFRESHTOKEN=refresh-7"), QStringLiteral("-AUTH_TYPE=exchangecode")},
            {QStringLiteral("-AUTH_REFRESHTOKEN=refresh-7")}},
        {"removal is case-sensitive", {QStringLiteral("-auth_login=a")},
            {QStringLiteral("-auth_login=a"), QStringLiteral("-AUTH_REFRESHTOKEN=refresh-7")}},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(game_handling::adjustedArguments(adjustor, item.arguments), item.adjusted) << item.name;
    }
}

TEST(EpicArgumentLogFormTest, credentialsAfterTheAuthenticationFlagsAreShortened)
{
    // Eighty characters are long enough for abbreviateMiddle() to cut something out, which the
    // check for the whole token below depends on.
    const std::string token(80, 'r');
    const QString refresh = QStringLiteral("-AUTH_REFRESHTOKEN=") + QString::fromStdString(token);
    EXPECT_EQ(loggableArgument(refresh).toStdString(), "-AUTH_REFRESHTOKEN=" + fundamentals::abbreviateMiddle(token));
    EXPECT_FALSE(loggableArgument(refresh).contains(QString::fromStdString(token)));

    // Nothing is shortened for another flag, a flag without '=', an empty value, or a flag in
    // another case.
    const QStringList kept{QStringLiteral("-epicsandboxid=9f8e7d"), QStringLiteral("-AUTH_TYPE"),
        QStringLiteral("-AUTH_REFRESHTOKEN="), QStringLiteral("-modded"), QStringLiteral("-auth_password=lower")};
    EXPECT_EQ(loggableArguments(kept), kept);

    const QStringList shortened
        = loggableArguments({QStringLiteral("-AUTH_PASSWORD=0123456789abcdef0123456789abcdef")});
    // Stops the test before the index access if the list does not have its one element.
    ASSERT_EQ(shortened.size(), 1);
    EXPECT_TRUE(shortened[0].startsWith(QStringLiteral("-AUTH_PASSWORD=")));
    EXPECT_FALSE(shortened[0].contains(QStringLiteral("0123456789abcdef0123456789abcdef")));
}

} // namespace
} // namespace zel::epic_handling
