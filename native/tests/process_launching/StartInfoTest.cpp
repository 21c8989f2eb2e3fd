#include "zel/process_launching/StartInfo.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/fundamentals/text/StringUtilities.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <stdexcept>

namespace zel::process_launching {
namespace {

TEST(StartInfoTest, textWithoutArgumentsHasTwoSpacesInTheBraces)
{
    StartInfo info;
    info.command = "/opt/zel/ZELupdater";
    info.elevationMode = ElevationMode::Deelevate;
    info.successRange = SuccessRange::Zero | SuccessRange::GreaterThanZero;
    EXPECT_EQ(toString(info),
        "Command: /opt/zel/ZELupdater, Initial Directory: , Elevation Mode: Deelevate, "
        "Arguments: {  }, Success Range: Zero|GreaterThanZero.");
    EXPECT_EQ(fmt::format("{}", info), toString(info));
}

TEST(StartInfoTest, textShortensSensitiveArgumentsOnly)
{
    const std::string secret = "eyJhbGciOiJSUzI1NiJ9.payload.signature-of-the-token";
    StartInfo info{"/bin/prog", {"/silent", Argument("/token=" + secret, true), "a b"}, "/tmp",
        ElevationMode::ElevateAllowSystemImpersonation, true, SuccessRange{}};
    const std::string text = toString(info);
    EXPECT_EQ(text,
        "Command: /bin/prog, Initial Directory: /tmp, Elevation Mode: ElevateAllowSystemImpersonation, "
        "Arguments: { /silent "
            + fundamentals::abbreviateMiddle("/token=" + secret) + " a b }, Success Range: None.");
    EXPECT_EQ(text.find(secret), std::string::npos);
    // The program still receives the full text.
    EXPECT_EQ(argumentTexts(info.arguments).at(1), "/token=" + secret);
}

TEST(StartInfoTest, modeWithoutANameCannotBeWritten)
{
    StartInfo info;
    info.elevationMode = static_cast<ElevationMode>(7);
    try {
        (void)toString(info);
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
            "Unrecognised conversion of the strong enumeration type ElevationMode(7) to its weak type mapping.");
    }
}

TEST(StartInfoTest, successRangeTextsAndFormatModes)
{
    EXPECT_EQ(fmt::format("{}", SuccessRange{}), "None");
    EXPECT_EQ(fmt::format("{}", SuccessRange::LessThanZero | SuccessRange::Zero | SuccessRange::GreaterThanZero),
        "LessThanZero|Zero|GreaterThanZero");
    EXPECT_EQ(fmt::format("{:n}", SuccessRange::GreaterThanZero | SuccessRange::LessThanZero),
        "LessThanZero|GreaterThanZero");
    EXPECT_EQ(fmt::format("{:r}", SuccessRange::Zero | SuccessRange::GreaterThanZero), "6");
    EXPECT_EQ(fmt::format("{:f}", SuccessRange::Zero), "2 (Zero)");
    EXPECT_EQ(fmt::format("{:r}", ElevationMode::Deelevate), "3");
}

TEST(StartInfoTest, argumentsFromOptionsKeepTheOptionsOrderAndAreNotSensitive)
{
    commandline::CmdlineOptions options;
    options.setSilent().setClientUpdatePath("/opt/a b");
    const std::vector<std::string> texts = options.toArguments();
    const std::vector<Argument> arguments = argumentsFromOptions(options);
    ASSERT_EQ(arguments.size(), texts.size());
    ASSERT_FALSE(arguments.empty());
    for (std::size_t index = 0; index < texts.size(); ++index) {
        EXPECT_EQ(arguments[index].text, texts[index]);
        EXPECT_FALSE(arguments[index].sensitive);
    }
}

} // namespace
} // namespace zel::process_launching
