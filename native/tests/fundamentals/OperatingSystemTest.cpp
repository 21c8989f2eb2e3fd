/*
 * Checks how a reported Qt system version becomes an OperatingSystem value, and how that value and
 * OsBitness become text. Classification is tested with made-up versions passed to
 * classifyOperatingSystem, so every platform's rules can run on one machine. Only the last test
 * calls detectOperatingSystem, which reads the real system, logs it and must agree with the
 * classifier. The text tests tie each enumeration number to its string and require a
 * std::logic_error for numbers outside the range.
 */
#include "zel/fundamentals/OperatingSystem.h"

#include "tests/support/common/DefaultLoggerCapture.h"

#include <QtCore/QOperatingSystemVersion>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace zel::fundamentals {
namespace {

// One row of the classification table: the system type and the three version parts as Qt would
// report them, with the value they must lead to.
struct Reported {
    QOperatingSystemVersion::OSType type;
    int major;
    int minor;
    int micro;
    OperatingSystem expected;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter as
// a version, such as 10.0.22000, instead of as raw bytes.
void PrintTo(const Reported& reported, std::ostream* stream)
{
    *stream << reported.type << " " << reported.major << "." << reported.minor << "." << reported.micro;
}

class Classification : public ::testing::TestWithParam<Reported> { };

TEST_P(Classification, namesTheReportedSystem)
{
    const Reported& reported = GetParam();
    const QOperatingSystemVersion version(reported.type, reported.major, reported.minor, reported.micro);
    // Comparing the texts rather than the values makes a mismatch readable, for example "win10"
    // against "win11".
    EXPECT_EQ(toString(classifyOperatingSystem(version)), toString(reported.expected));
}

using OS = OperatingSystem;
constexpr auto windows = QOperatingSystemVersion::Windows;
constexpr auto macOS = QOperatingSystemVersion::MacOS;

// Under 10.0 the third part decides: 21999 still gives win10 and 22000 gives win11. A major number
// of 11 with a third part of 0 gives win10, so the major number alone does not select win11.
// Versions below 6.1 are unsupported.
INSTANTIATE_TEST_SUITE_P(Windows, Classification,
    ::testing::Values(Reported{windows, 5, 1, 2600, OS::unsupported}, Reported{windows, 6, 0, 6002, OS::unsupported},
        Reported{windows, 6, 1, 7601, OS::win7}, Reported{windows, 6, 2, 9200, OS::win8},
        Reported{windows, 6, 3, 9600, OS::win81}, Reported{windows, 10, 0, 10240, OS::win10},
        Reported{windows, 10, 0, 21999, OS::win10}, Reported{windows, 10, 0, 22000, OS::win11},
        Reported{windows, 10, 0, 22631, OS::win11}, Reported{windows, 11, 0, 0, OS::win10}));

// Both 10.16 and 11.x lead to macOSBigSur. The two ends differ: anything listed below 10.12 is
// unsupported, although the enumeration has values for some of those systems, while 15 and 26 give
// osxUnrecognized.
INSTANTIATE_TEST_SUITE_P(MacOS, Classification,
    ::testing::Values(Reported{macOS, 10, 8, 0, OS::unsupported}, Reported{macOS, 10, 11, 6, OS::unsupported},
        Reported{macOS, 10, 12, 0, OS::osx1012}, Reported{macOS, 10, 12, 6, OS::osx1012},
        Reported{macOS, 10, 13, 6, OS::osx1013}, Reported{macOS, 10, 14, 0, OS::osx1014},
        Reported{macOS, 10, 15, 7, OS::osx1015}, Reported{macOS, 10, 16, 0, OS::macOSBigSur},
        Reported{macOS, 11, 7, 10, OS::macOSBigSur}, Reported{macOS, 12, 0, 1, OS::macOSMonterey},
        Reported{macOS, 13, 6, 0, OS::macOSVentura}, Reported{macOS, 14, 2, 1, OS::macOSSonoma},
        Reported{macOS, 15, 0, 0, OS::osxUnrecognized}, Reported{macOS, 26, 0, 0, OS::osxUnrecognized}));

// The type is looked at before the numbers: 6.1 would be win7 under Windows, but with an unknown
// type it is unsupported.
INSTANTIATE_TEST_SUITE_P(Others, Classification,
    ::testing::Values(Reported{QOperatingSystemVersion::Unknown, 6, 1, 0, OS::unsupported},
        Reported{QOperatingSystemVersion::Android, 14, 0, 0, OS::unsupported},
        Reported{QOperatingSystemVersion::IOS, 17, 0, 0, OS::unsupported}));

TEST(OperatingSystemText, everyValueHasItsText)
{
    // The position in this list is the enumeration's number, from 0 for "osx108" to 21 for
    // "unsupported". A value inserted in the middle of the enumeration needs its text at the same
    // position here, or all later rows fail.
    const std::vector<std::string> texts{"osx108", "osx109", "osx1010", "osx1011", "osx1012", "osx1013", "osx1014",
        "osx1015", "macOS Big Sur", "macOS Monterey", "macOS Ventura", "macOS Sonoma", "osxUnrecognized", "winxp",
        "vista", "win7", "win8", "win81", "win10", "win11", "winUnrecognized", "unsupported"};
    for (std::size_t number = 0; number < texts.size(); ++number) {
        EXPECT_EQ(toString(static_cast<OperatingSystem>(number)), texts[number]);
    }
    EXPECT_EQ(fmt::format("{}", OperatingSystem::macOSBigSur), "macOS Big Sur");
    // The n form writes the name and the r form the underlying number; macOSSonoma is the twelfth
    // value, hence 11.
    EXPECT_EQ(fmt::format("{:n}/{:r}", OperatingSystem::macOSSonoma, OperatingSystem::macOSSonoma), "macOS Sonoma/11");
}

TEST(OperatingSystemText, valuesOutsideTheEnumerationThrow)
{
    // The parameter is generic so that both enumerations can pass through. Returning "no error"
    // turns a missing exception into an ordinary text mismatch.
    const auto message = [](auto value) {
        try {
            static_cast<void>(toString(value));
        } catch (const std::logic_error& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    // 22 is the first number after the last value, so this checks the upper edge, and -1 below
    // checks the lower one.
    EXPECT_EQ(message(static_cast<OperatingSystem>(22)),
        "Unrecognised conversion of the strong enumeration type OperatingSystem(22) to its weak type mapping.");
    EXPECT_EQ(message(static_cast<OperatingSystem>(-1)),
        "Unrecognised conversion of the strong enumeration type OperatingSystem(-1) to its weak type mapping.");
    EXPECT_EQ(message(static_cast<OsBitness>(2)),
        "Unrecognised conversion of the strong enumeration type OsBitness(2) to its weak type mapping.");
}

TEST(OsBitnessText, isTheNumberOfBits)
{
    EXPECT_EQ(toString(OsBitness::Bits32), "32");
    EXPECT_EQ(toString(OsBitness::Bits64), "64");
    EXPECT_EQ(fmt::format("{}", OsBitness::Bits64), "64");
}

TEST(DetectOperatingSystem, logsWhatWasReportedAndClassifiesIt)
{
    {
        const test_support::DefaultLoggerCapture capture("zel-updater");
        const QOperatingSystemVersion current = QOperatingSystemVersion::current();
        EXPECT_EQ(detectOperatingSystem(), classifyOperatingSystem(current));
        // This has to be an ASSERT, because the next line reads element 0. A count of one also
        // shows that the classifier logs nothing of its own.
        ASSERT_EQ(capture.messages().size(), 1U);
        EXPECT_EQ(capture.messages()[0].getPriority(), Poco::Message::PRIO_TRACE);
        EXPECT_TRUE(capture.contains(fmt::format("Detected operating system: '{}', version: '{}.{}.{}'.",
            current.name().toStdString(), current.majorVersion(), current.minorVersion(), current.microVersion())));
    }
    // This machine is none of the systems the programs were designed for.
    EXPECT_EQ(detectOperatingSystem(), OperatingSystem::unsupported);
}

} // namespace
} // namespace zel::fundamentals
