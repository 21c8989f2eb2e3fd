/*
 * Checks how foreign language answers become one of the launcher's languages, along two paths. The
 * operating system path asks a locale source for language, region and scripts; most of its cases
 * install a fake source, and one follows the process's own through environment variables. The
 * Steam path reads a registry value and maps that name through the language table. Both paths give
 * an empty optional when they find nothing and log why, so the tests check the log beside the
 * result. The last test fixes which languages of the table the launcher accepts.
 */
#include "zel/environment/LanguageDetection.h"

#include "zel/logging/LoggerConfiguration.h"

#include "platform/registry/RegistryKey.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/platform/FakeLanguageSource.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace zel::environment {
namespace {

using fundamentals::Optional;
using fundamentals::language::NivLanguage;
using platform::system_language::errorNoLanguage;
using platform::system_language::errorUnknownPart;
using platform::system_language::FakeLanguageSource;
using platform::system_language::LocaleAnswer;

// Builds a successful answer. Failures are spelled out in the cases instead, with their error code
// and an empty text.
LocaleAnswer ok(std::string text)
{
    return LocaleAnswer{platform::system_language::errorNone, std::move(text)};
}

// Looks the code up in the language table, so the expected log line follows the table, for example
// zh-Hans for simplified Chinese.
const std::string& codeOf(NivLanguage language)
{
    return fundamentals::language::languageTable()[fundamentals::language::toTableIndex(language)].code();
}

// One user interface locale with what the system answers about it. A missing region or script
// answer is a query the detection must not need.
struct SystemCase {
    std::string name;
    LocaleAnswer language;
    std::optional<LocaleAnswer> region;
    std::optional<LocaleAnswer> scripts;
    // Empty when no language may come out, whether a query failed or the locale matches no
    // launcher language.
    std::optional<NivLanguage> expected;
    // A line the detection writes on the way.
    std::string logLine;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const SystemCase& systemCase, std::ostream* stream)
{
    *stream << systemCase.name;
}

// The result becomes part of the test's name, so case names must be unique and may hold only
// letters, digits and underscores.
std::string describe(const ::testing::TestParamInfo<SystemCase>& info)
{
    return info.param.name;
}

class OperatingSystemLanguageTest : public ::testing::TestWithParam<SystemCase> { };

TEST_P(OperatingSystemLanguageTest, choosesTheLauncherLanguageOfTheUserInterface)
{
    const SystemCase& systemCase = GetParam();
    const std::string locale = "ui-locale";
    FakeLanguageSource source;
    source.setUserInterfaceLocale(locale);
    source.setLanguageName(locale, systemCase.language);
    if (systemCase.region) {
        source.setRegionName(locale, *systemCase.region);
    }
    if (systemCase.scripts) {
        source.setScripts(locale, *systemCase.scripts);
    }
    // From here on the detection asks the fake. The source is declared earlier and so outlives
    // this object, which goes on referring to it.
    const platform::system_language::ReplacedLanguageSource replaced(source);
    test_support::LogCapture log(logging::defaultLoggerName());

    const Optional<NivLanguage> language = operatingSystemLanguage();

    if (systemCase.expected) {
        ASSERT_TRUE(language.hasValue());
        EXPECT_EQ(language.value(), *systemCase.expected);
        EXPECT_TRUE(log.contains("matches language '" + codeOf(*systemCase.expected) + "'."))
            << ::testing::PrintToString(log.texts());
    } else {
        EXPECT_FALSE(language.hasValue());
    }
    // The opening line must come first in the failing cases too.
    EXPECT_TRUE(log.texts().front().ends_with("Retrieving operating system language."));
    EXPECT_TRUE(log.contains(systemCase.logLine)) << ::testing::PrintToString(log.texts());
}

// Spanish is decided by region: ES gives Spanish, MX and AR give the Latin American form. Chinese
// is decided by script: Hant within a list such as Hani;Hant; gives the traditional form, its
// absence the simplified one. Portuguese matches only with region BR. If the deciding answer
// fails, the result is empty rather than a guess, as with Spanish without a region. Braces in the
// region or script column leave that answer unset.
INSTANTIATE_TEST_SUITE_P(Locales, OperatingSystemLanguageTest,
    ::testing::Values(
        SystemCase{"SpanishOfSpain", ok("es"), ok("ES"), {}, NivLanguage::Spanish, "The locale region is 'ES'."},
        SystemCase{"SpanishOfMexico", ok("es"), ok("MX"), {}, NivLanguage::LatinAmericanSpanish,
            "The locale region is not 'ES'."},
        SystemCase{"SpanishOfArgentina", ok("es"), ok("AR"), {}, NivLanguage::LatinAmericanSpanish,
            "The locale's region is 'AR'."},
        SystemCase{"SpanishWithoutRegion", ok("es"), LocaleAnswer{errorUnknownPart, {}}, {}, std::nullopt,
            "Could not retrieve region from language ID 'ui-locale'. Code: 61"},
        SystemCase{"TraditionalChinese", ok("zh"), {}, ok("Hani;Hant;"), NivLanguage::ChineseTraditional,
            "The locale scripts contain 'Hant'."},
        SystemCase{"SimplifiedChinese", ok("zh"), {}, ok("Hani;Hans;"), NivLanguage::ChineseSimplified,
            "The locale scripts do not contain 'Hant'."},
        SystemCase{"ChineseWithoutScripts", ok("zh"), {}, LocaleAnswer{errorUnknownPart, {}}, std::nullopt,
            "Could not retrieve scripts for language ID 'ui-locale'. Code: 61"},
        // The region matters only for Spanish and Portuguese.
        SystemCase{"GermanOfAustria", ok("de"), ok("AT"), {}, NivLanguage::German,
            "Language 'de' requires no special processing."},
        SystemCase{"Czech", ok("cs"), {}, {}, NivLanguage::Czech, "The locale's language is 'cs'."},
        SystemCase{"Japanese", ok("ja"), {}, {}, NivLanguage::Japanese, "Normalized locale 'ja' matches"},
        SystemCase{"Korean", ok("ko"), {}, {}, NivLanguage::Korean, "Normalized locale 'ko' matches"},
        SystemCase{"PortugueseOfBrazil", ok("pt"), ok("BR"), {}, NivLanguage::PortugueseBrazilian,
            "The locale region is 'BR'."},
        SystemCase{"PortugueseOfPortugal", ok("pt"), ok("PT"), {}, std::nullopt,
            "Normalized locale 'pt' has no matching language."},
        SystemCase{"Dutch", ok("nl"), {}, {}, std::nullopt, "Normalized locale 'nl' has no matching language."},
        SystemCase{"NoLanguage", LocaleAnswer{errorNoLanguage, {}}, {}, {}, std::nullopt,
            "Could not retrieve language from language ID 'ui-locale'. Code: 22"}),
    describe);

TEST(OperatingSystemLanguage, theUnmatchedLocaleIsANoticeAndFailuresAreErrors)
{
    FakeLanguageSource source;
    source.setLanguageName("nl_NL", ok("nl"));
    source.setUserInterfaceLocale("C");
    const platform::system_language::ReplacedLanguageSource replaced(source);

    test_support::LogCapture log(logging::defaultLoggerName());
    // The locale C yields no language, which accounts for the one error. Dutch is read
    // successfully but matches no launcher language, which accounts for the one notice.
    EXPECT_FALSE(operatingSystemLanguage().hasValue());
    // Changing the source is enough, because the installed replacement reads from it on each call.
    source.setUserInterfaceLocale("nl_NL");
    EXPECT_FALSE(operatingSystemLanguage().hasValue());

    int errors = 0;
    int notices = 0;
    for (const Poco::Message& message : log.messages()) {
        // Only these two priorities are counted, so progress lines of other priorities do not
        // disturb the totals.
        errors += message.getPriority() == Poco::Message::PRIO_ERROR ? 1 : 0;
        notices += message.getPriority() == Poco::Message::PRIO_NOTICE ? 1 : 0;
    }
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(notices, 1);
}

// The process's own locale source, from the variables to the launcher language.
TEST(OperatingSystemLanguage, followsTheProcessLocale)
{
    // Each of these variables can influence the locale, so all four are saved and cleared first;
    // otherwise the settings of the machine would decide the results.
    const std::array<const char*, 4> names{"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // An empty optional records that a variable was not set, which is not the same as set to an
    // empty text and must be restored as such.
    std::array<std::optional<std::string>, 4> previous;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (const char* value = std::getenv(names[index])) {
            // The text is copied because the pointer from getenv may no longer be valid once the
            // environment is changed.
            previous[index] = value;
        }
        ::unsetenv(names[index]);
    }

    ::setenv("LANG", "es_AR.UTF-8", 1);
    // The region AR is not ES, so the Latin American form is chosen.
    EXPECT_EQ(operatingSystemLanguage(), Optional<NivLanguage>(NivLanguage::LatinAmericanSpanish));
    ::setenv("LANGUAGE", "zh_TW:en", 1);
    // LANGUAGE holds a list and goes before LANG, which is still set to Spanish. Its first entry
    // zh_TW decides, and Taiwan implies the traditional script.
    EXPECT_EQ(operatingSystemLanguage(), Optional<NivLanguage>(NivLanguage::ChineseTraditional));
    ::setenv("LC_ALL", "C", 1);
    // LC_ALL set to C switches the language off although LANGUAGE and LANG still name one.
    EXPECT_FALSE(operatingSystemLanguage().hasValue());

    // The checks above use EXPECT, which does not leave the function, so the environment is
    // restored even after one of them fails.
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (previous[index]) {
            ::setenv(names[index], previous[index]->c_str(), 1);
        } else {
            ::unsetenv(names[index]);
        }
    }
}

// The Steam client's setting in the isolated registry of the test run.
class SteamClientLanguageTest : public ::testing::Test {
protected:
    // Runs after each test, so no value leaks into the test that needs the setting to be absent.
    // The result is dropped because a test may not have set a value at all.
    ~SteamClientLanguageTest() override { static_cast<void>(steamKey().remove(QStringLiteral("Language"))); }

    static platform::registry::RegistryKey steamKey()
    {
        return platform::registry::RegistryKey(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Valve\\Steam"));
    }

    static void setSteamLanguage(const char* value)
    {
        // A failing ASSERT returns only from this helper; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(steamKey().setValue(QStringLiteral("Language"), QString::fromLatin1(value)));
    }
};

TEST_F(SteamClientLanguageTest, readsSteamsOwnNamesAndEnglishNamesInAnyCase)
{
    // The first five are Steam's own names, which differ from the English language names. The last
    // two are plain English names, with SPANISH showing that case does not matter.
    const std::array<std::pair<const char*, NivLanguage>, 7> cases{{
        {"koreana", NivLanguage::Korean},
        {"schinese", NivLanguage::ChineseSimplified},
        {"tchinese", NivLanguage::ChineseTraditional},
        {"latam", NivLanguage::LatinAmericanSpanish},
        {"brazilian", NivLanguage::PortugueseBrazilian},
        {"german", NivLanguage::German},
        {"SPANISH", NivLanguage::Spanish},
    }};
    for (const auto& [value, expected] : cases) {
        setSteamLanguage(value);
        // A new capture in each round keeps the lines of earlier values out of the checks.
        test_support::LogCapture log(logging::defaultLoggerName());
        EXPECT_EQ(steamClientLanguage(), Optional<NivLanguage>(expected)) << value;
        EXPECT_TRUE(log.contains(std::string("Detected Steam language '") + value + "'."));
        const std::string& englishName
            = fundamentals::language::languageTable()[fundamentals::language::toTableIndex(expected)].englishName();
        EXPECT_TRUE(log.contains(std::string("Mapped Steam language '") + value + "' to '" + englishName + "'."))
            << ::testing::PrintToString(log.texts());
    }
}

TEST_F(SteamClientLanguageTest, aLanguageTheLauncherDoesNotSpeakPassesAndIsRejectedByTheLauncherTable)
{
    // Steam's portuguese is the European form, as opposed to brazilian. It is in the language
    // table, so the detection returns it, and only findLanguageCode turns it down. Code that needs
    // a launcher language must therefore pass the Steam result through that function.
    setSteamLanguage("portuguese");
    const Optional<NivLanguage> language = steamClientLanguage();
    ASSERT_EQ(language, Optional<NivLanguage>(NivLanguage::Portuguese));
    EXPECT_FALSE(findLanguageCode(language.value()).hasValue());
}

TEST_F(SteamClientLanguageTest, aNameOutsideTheLanguageTableGivesNothing)
{
    setSteamLanguage("klingon");
    test_support::LogCapture log(logging::defaultLoggerName());
    EXPECT_FALSE(steamClientLanguage().hasValue());
    // The log still shows the name Steam gave, with a placeholder where the English name would
    // stand.
    EXPECT_TRUE(log.contains("Mapped Steam language 'klingon' to '<unsupported>'."));
}

TEST_F(SteamClientLanguageTest, withoutTheSteamSettingTheWarningIsLogged)
{
    test_support::LogCapture log(logging::defaultLoggerName());
    EXPECT_FALSE(steamClientLanguage().hasValue());
    // An ASSERT, because the lines below index the first entry and need it to exist.
    ASSERT_EQ(log.texts().size(), 1U);
    // The registry's own "not found", without a stack trace to symbolise on the way to the window.
    EXPECT_NE(log.texts()[0].find("Failed to detect Steam language: Not found."), std::string::npos);
    EXPECT_EQ(log.messages()[0].getPriority(), Poco::Message::PRIO_WARNING);
}

TEST(FindLanguageCode, acceptsExactlyTheEighteenLauncherLanguages)
{
    // The codes do not share one form: Arabic has a language alone, the two Chinese entries add a
    // script, and the others add a region.
    const std::array<std::pair<NivLanguage, const char*>, 18> launcherLanguages{{
        {NivLanguage::Arabic, "ar"},
        {NivLanguage::ChineseSimplified, "zh-Hans"},
        {NivLanguage::ChineseTraditional, "zh-Hant"},
        {NivLanguage::Czech, "cs-CZ"},
        {NivLanguage::English, "en-US"},
        {NivLanguage::French, "fr-FR"},
        {NivLanguage::German, "de-DE"},
        {NivLanguage::Hungarian, "hu-HU"},
        {NivLanguage::Italian, "it-IT"},
        {NivLanguage::Japanese, "ja-JP"},
        {NivLanguage::Korean, "ko-KR"},
        {NivLanguage::LatinAmericanSpanish, "es-MX"},
        {NivLanguage::Polish, "pl-PL"},
        {NivLanguage::PortugueseBrazilian, "pt-BR"},
        {NivLanguage::Russian, "ru-RU"},
        {NivLanguage::Spanish, "es-ES"},
        {NivLanguage::Thai, "th-TH"},
        {NivLanguage::Turkish, "tr-TR"},
    }};
    for (const auto& [language, code] : launcherLanguages) {
        EXPECT_EQ(findLanguageCode(language), Optional<NivLanguage>(language)) << code;
        EXPECT_EQ(codeOf(language), code);
    }

    // The loop above shows that these eighteen are accepted. Walking the whole table and again
    // counting 18 shows that no other entry is, so a newly accepted language must be added to the
    // list and to both numbers.
    int accepted = 0;
    for (std::size_t index = 0; index < fundamentals::language::languageCount; ++index) {
        accepted += findLanguageCode(fundamentals::language::fromTableIndex(index)).hasValue() ? 1 : 0;
    }
    EXPECT_EQ(accepted, 18);
    EXPECT_FALSE(findLanguageCode(NivLanguage::Unknown).hasValue());
    // Accepting English does not extend to its British variant.
    EXPECT_FALSE(findLanguageCode(NivLanguage::BritishEnglish).hasValue());
}

} // namespace
} // namespace zel::environment
