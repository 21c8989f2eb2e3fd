#include "zel/commandline/CmdlineOptions.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zel::commandline {
namespace {

using Arguments = std::vector<std::string>;
using Values = std::map<std::string, std::string>;

// Every field of a set, so that two sets compare in one expectation with a readable difference.
std::string describe(const CmdlineOptions& options)
{
    const auto optional = [](const fundamentals::Optional<std::string>& value) {
        return value.hasValue() ? "[" + value.value() + "]" : std::string("<none>");
    };
    std::string text = "clientUpdatePath=" + optional(options.clientUpdatePath()) + " previousClientVersion=["
        + options.previousClientVersion() + "]" + " globalRedistUpdatePath="
        + optional(options.globalRedistUpdatePath()) + " redistUpdatePath=" + optional(options.redistUpdatePath())
        + " updateStrategy=" + optional(options.updateStrategy()) + " flags=";
    for (const bool flag : {options.disableUpdateMessageBox(), options.forceUpdate(), options.launchViaAutoStart(),
             options.noElevationRequired(), options.noUpdatePending(), options.silent(), options.updateClient(),
             options.updateRedist(), options.verify()}) {
        text += flag ? '1' : '0';
    }
    return text;
}

CmdlineOptions everyOptionSet()
{
    CmdlineOptions options;
    options.setClientUpdatePath("/opt/ZEL Games/launcher update")
        .setPreviousClientVersion("2.0.13.7")
        .setDisableUpdateMessageBox()
        .setForceUpdate()
        .setGlobalRedistUpdatePath(R"(C:\Program Files\Redist\)")
        .setLaunchViaAutoStart()
        .setNoElevationRequired()
        .setNoUpdatePending()
        .setRedistUpdatePath("a=b:c \"quoted\" 'single'")
        .setSilent()
        .setUpdateClient()
        .setUpdateRedist()
        .setUpdateStrategy("BackgroundNormal")
        .setVerify();
    return options;
}

TEST(CmdlineOptions, anEmptyListKeepsEveryDefault)
{
    const CmdlineOptions options{Arguments{}};
    EXPECT_EQ(describe(options),
        "clientUpdatePath=<none> previousClientVersion=[1.1.0.0] globalRedistUpdatePath=<none> "
        "redistUpdatePath=<none> updateStrategy=<none> flags=000000000");
    EXPECT_TRUE(options.optionValues().empty());
    EXPECT_TRUE(options.toArguments().empty());
    EXPECT_EQ(options.toCommandLine(), "");
}

TEST(CmdlineOptions, definesFourteenOptionalUnrepeatableLongOptions)
{
    const CmdlineOptions options;
    const Poco::Util::OptionSet& set = options.optionSet();
    ASSERT_EQ(std::distance(set.begin(), set.end()), 14);
    int withValue = 0;
    for (const Poco::Util::Option& option : set) {
        EXPECT_FALSE(option.required()) << option.fullName();
        EXPECT_FALSE(option.repeatable()) << option.fullName();
        EXPECT_TRUE(option.shortName().empty()) << option.fullName();
        if (option.takesArgument()) {
            ++withValue;
            EXPECT_EQ(option.argumentName(), option.fullName());
            EXPECT_TRUE(option.argumentRequired()) << option.fullName();
        }
    }
    EXPECT_EQ(withValue, 5);
    EXPECT_EQ(set.getOption("launchViaAutoStart").description(),
        "Provides the command hint that the application was automatically started.");
}

TEST(CmdlineOptions, writtenArgumentsReadBackToTheSameFields)
{
    const CmdlineOptions written = everyOptionSet();
    const Arguments arguments = written.toArguments();
    ASSERT_EQ(arguments.size(), 14U);
    EXPECT_EQ(arguments.front(), "/clientUpdatePath=/opt/ZEL Games/launcher update");
    EXPECT_EQ(arguments.back(), "/verify");

    const CmdlineOptions read(arguments);
    EXPECT_EQ(describe(read), describe(written));
    EXPECT_EQ(read.optionValues(), written.optionValues());
    EXPECT_EQ(read.parseNotes(), "");
    EXPECT_TRUE(read.unprocessedArguments().empty());
    EXPECT_EQ(read.toArguments(), arguments);
}

TEST(CmdlineOptions, argumentsFollowTheOrderOfTheNamesAndCarryValuesAsTheyAre)
{
    CmdlineOptions options;
    options.setUpdateStrategy("Move").setUpdateClient().setSilent();
    EXPECT_EQ(options.toArguments(), (Arguments{"/silent", "/updateClient", "/updateStrategy=Move"}));
    EXPECT_EQ(options.optionValues(), (Values{{"silent", ""}, {"updateClient", ""}, {"updateStrategy", "Move"}}));
}

TEST(CmdlineOptions, anEmptyValueKeepsItsEqualsSignSoThatTheNextOptionStaysItsOwn)
{
    const CmdlineOptions parsed(Arguments{"/clientUpdatePath="});
    ASSERT_TRUE(parsed.clientUpdatePath().hasValue());
    EXPECT_EQ(parsed.clientUpdatePath().value(), "");

    CmdlineOptions written;
    written.setClientUpdatePath("").setSilent();
    EXPECT_EQ(written.toArguments(), (Arguments{"/clientUpdatePath=", "/silent"}));
    EXPECT_EQ(describe(CmdlineOptions(written.toArguments())), describe(written));
    EXPECT_EQ(written.toCommandLine(), "/clientUpdatePath /silent");
}

TEST(CmdlineOptions, parsingFollowsTheOptionProcessorsRules)
{
    struct Case {
        std::string name;
        Arguments arguments;
        Values values;
        Arguments unprocessed;
    };
    const std::vector<Case> cases = {
        {"names in any case", {"/SILENT", "/UpdateStrategy=Ready"}, {{"silent", ""}, {"updateStrategy", "Ready"}}, {}},
        {"colon before the value", {"/updateStrategy:Rollback"}, {{"updateStrategy", "Rollback"}}, {}},
        {"unique prefix", {"/updateS=Move", "/nou"}, {{"updateStrategy", "Move"}, {"noUpdatePending", ""}}, {}},
        {"value is everything after the first separator", {"/redistUpdatePath=a:b=c"}, {{"redistUpdatePath", "a:b=c"}},
            {}},
        {"value in the next argument", {"/updateStrategy", "/silent", "/verify"},
            {{"updateStrategy", "/silent"}, {"verify", ""}}, {"/updateStrategy"}},
        {"value missing at the end", {"/silent", "/updateStrategy"}, {{"silent", ""}}, {"/updateStrategy"}},
        {"arguments without slash", {"plain", "--updater-session-identifier=abc", "-silent", "/verify"},
            {{"verify", ""}}, {"plain", "--updater-session-identifier=abc", "-silent"}},
    };
    for (const Case& each : cases) {
        const CmdlineOptions options(each.arguments);
        EXPECT_EQ(options.optionValues(), each.values) << each.name;
        EXPECT_EQ(options.unprocessedArguments(), each.unprocessed) << each.name;
        EXPECT_EQ(options.parseNotes(), "") << each.name;
    }
}

TEST(CmdlineOptions, badArgumentsAreNotedAndSkipped)
{
    const CmdlineOptions options(Arguments{"/silent=yes", "/unknown", "/update", "/", "/verify", "/updateStrategy=Move",
        "/UPDATESTRATEGY=Ready", "/verify"});
    EXPECT_EQ(options.parseNotes(),
        "Failed parsing option /silent=yes, ignoring; Failed parsing option /unknown, ignoring; "
        "Failed parsing option /update, ignoring; Failed parsing option /, ignoring; "
        "Ignoring duplicate option /UPDATESTRATEGY=Ready; Ignoring duplicate option /verify; ");
    EXPECT_EQ(options.optionValues(), (Values{{"updateStrategy", "Move"}, {"verify", ""}}));
    EXPECT_FALSE(options.silent());
    EXPECT_EQ(options.updateStrategy().value(), "Move");
    EXPECT_TRUE(options.unprocessedArguments().empty());
}

TEST(CmdlineOptions, commandLineShowsQuotedValuesWithForwardSlashes)
{
    CmdlineOptions options;
    options.setSilent().setClientUpdatePath(R"(C:\Games\ZEL Launcher\update)");
    EXPECT_EQ(options.toCommandLine(), "/clientUpdatePath='C:/Games/ZEL Launcher/update' /silent");
}

TEST(CmdlineOptions, copiesAndMovesKeepEveryFieldAndStayIndependent)
{
    CmdlineOptions original(Arguments{"/updateStrategy=Move", "stray", "/bogus"});
    CmdlineOptions copy(original);
    EXPECT_EQ(describe(copy), describe(original));
    EXPECT_EQ(copy.parseNotes(), original.parseNotes());
    EXPECT_EQ(copy.unprocessedArguments(), Arguments{"stray"});

    copy.setUpdateStrategy("Rollback").setSilent();
    EXPECT_EQ(original.updateStrategy().value(), "Move");
    EXPECT_FALSE(original.silent());

    const std::string copied = describe(copy);
    CmdlineOptions moved(std::move(copy));
    EXPECT_EQ(describe(moved), copied);
    EXPECT_EQ(moved.toArguments(), (Arguments{"/silent", "/updateStrategy=Rollback"}));

    CmdlineOptions assigned;
    assigned = original;
    EXPECT_EQ(describe(assigned), describe(original));
    assigned = std::move(moved);
    EXPECT_EQ(describe(assigned), copied);
}

} // namespace
} // namespace zel::commandline
