/*
 * Maps the system and version that Qt reports to an OperatingSystem value, and turns the
 * enumerations into texts. detectOperatingSystem passes the running system to
 * classifyOperatingSystem, which turns away versions that are too old before the Windows or macOS
 * helper picks the value. The helpers rely on that check: their last return stands for the oldest
 * supported version. Texts are found by the enumerator's number.
 */
#include "zel/fundamentals/OperatingSystem.h"

#include "zel/logging/Logging.h"

#include <QtCore/QOperatingSystemVersion>
#include <QtCore/QString>

#include <array>
#include <cstddef>

namespace zel::fundamentals {
namespace {

// The order must follow the enumerators' numbers: win10 is 18, so its text stands at index 18. A
// new enumerator needs its text at the same place and a larger count.
constexpr std::array<const char*, 22> operatingSystemTexts{"osx108", "osx109", "osx1010", "osx1011", "osx1012",
    "osx1013", "osx1014", "osx1015", "macOS Big Sur", "macOS Monterey", "macOS Ventura", "macOS Sonoma",
    "osxUnrecognized", "winxp", "vista", "win7", "win8", "win81", "win10", "win11", "winUnrecognized", "unsupported"};

constexpr std::array<const char*, 2> bitnessTexts{"32", "64"};

// The first build number of Windows 11, which still reports itself as version 10.
constexpr int firstWindows11Build = 22000;

template <typename Enumeration, std::size_t count>
std::string textOf(Enumeration value, const std::array<const char*, count>& texts, const char* typeName)
{
    const auto number = toUnderlying(value);
    // The sign is tested first, because a negative number cast to std::size_t would become a huge
    // one.
    if (number < 0 || static_cast<std::size_t>(number) >= count) {
        throwUnrecognisedConversion(typeName, number);
    }
    return texts[static_cast<std::size_t>(number)];
}

OperatingSystem classifyWindows(const QOperatingSystemVersion& version)
{
    // Newest first: each test is "at least", so Windows 10 would also pass the tests for 8.1 and
    // 8. Build 19045 gives win10, build 22621 gives win11.
    if (version >= QOperatingSystemVersion::Windows10) {
        return version.microVersion() >= firstWindows11Build ? OperatingSystem::win11 : OperatingSystem::win10;
    }
    if (version >= QOperatingSystemVersion::Windows8_1) {
        return OperatingSystem::win81;
    }
    if (version >= QOperatingSystemVersion::Windows8) {
        return OperatingSystem::win8;
    }
    return OperatingSystem::win7;
}

OperatingSystem classifyMacOS(const QOperatingSystemVersion& version)
{
    switch (version.majorVersion()) {
    case 14:
        return OperatingSystem::macOSSonoma;
    case 13:
        return OperatingSystem::macOSVentura;
    case 12:
        return OperatingSystem::macOSMonterey;
    default:
        break;
    }
    // Must come before the "at least" tests below, or version 15 would pass as Big Sur. Only major
    // versions up to 11 get past it.
    if (version.majorVersion() > 14) {
        return OperatingSystem::osxUnrecognized;
    }
    if (version >= QOperatingSystemVersion::MacOSBigSur) {
        return OperatingSystem::macOSBigSur;
    }
    if (version >= QOperatingSystemVersion::MacOSCatalina) {
        return OperatingSystem::osx1015;
    }
    if (version >= QOperatingSystemVersion::MacOSMojave) {
        return OperatingSystem::osx1014;
    }
    if (version >= QOperatingSystemVersion::MacOSHighSierra) {
        return OperatingSystem::osx1013;
    }
    // Only 10.12 is left, as classifyOperatingSystem has turned away anything before Sierra.
    return OperatingSystem::osx1012;
}

} // namespace

std::string toString(OperatingSystem system)
{
    return textOf(system, operatingSystemTexts, "OperatingSystem");
}

std::string toString(OsBitness bitness)
{
    return textOf(bitness, bitnessTexts, "OsBitness");
}

template <>
std::string toValueName<OperatingSystem>(OperatingSystem value)
{
    return toString(value);
}

template <>
std::string toValueName<OsBitness>(OsBitness value)
{
    return toString(value);
}

OperatingSystem classifyOperatingSystem(const QOperatingSystemVersion& version)
{
    switch (version.type()) {
    case QOperatingSystemVersion::Windows:
        if (version < QOperatingSystemVersion::Windows7) {
            return OperatingSystem::unsupported;
        }
        return classifyWindows(version);
    case QOperatingSystemVersion::MacOS:
        if (version < QOperatingSystemVersion::MacOSSierra) {
            return OperatingSystem::unsupported;
        }
        return classifyMacOS(version);
    // Systems other than Windows and macOS, Linux among them, end here.
    default:
        return OperatingSystem::unsupported;
    }
}

OperatingSystem detectOperatingSystem()
{
    const QOperatingSystemVersion current = QOperatingSystemVersion::current();
    logging::logTrace("Detected operating system: '{}', version: '{}.{}.{}'.", current.name().toStdString(),
        current.majorVersion(), current.minorVersion(), current.microVersion());
    return classifyOperatingSystem(current);
}

} // namespace zel::fundamentals
