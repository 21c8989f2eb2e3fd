/*
 * Checks how the user's locale is chosen from the environment and how a locale name is taken
 * apart. The first fixture empties the locale variables and sets the process's messages locale to
 * C, so a test sees just what it sets itself. A table then runs locale names through the language,
 * region and script queries. The last test swaps in another source and checks that the swap ends
 * with its scope.
 */
#include "platform/system_language/LanguageSource.h"

#include "tests/support/platform/FakeLanguageSource.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace platform::system_language {
namespace {

// The variables to save, clear and restore. The array's order has no effect on the precedence
// under test.
constexpr std::array<const char*, 4> localeVariables{"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Clears the locale variables and the process's messages locale for a test, and restores them.
class UserInterfaceLocaleTest : public ::testing::Test {
protected:
    UserInterfaceLocaleTest()
    {
        for (std::size_t index = 0; index < localeVariables.size(); ++index) {
            // Copied at once, because the unsetenv below may invalidate the pointer. A variable
            // that was not set leaves its entry empty, which is how the destructor tells unset
            // from set to an empty text.
            if (const char* value = std::getenv(localeVariables[index])) {
                m_previous[index] = value;
            }
            ::unsetenv(localeVariables[index]);
        }
        // A null locale only asks for the current name. The text belongs to the C library and the
        // next setlocale may overwrite it, so it is copied first.
        m_previousMessages = std::setlocale(LC_MESSAGES, nullptr);
        std::setlocale(LC_MESSAGES, "C");
    }

    ~UserInterfaceLocaleTest() override
    {
        for (std::size_t index = 0; index < localeVariables.size(); ++index) {
            if (m_previous[index]) {
                ::setenv(localeVariables[index], m_previous[index]->c_str(), 1);
            } else {
                ::unsetenv(localeVariables[index]);
            }
        }
        std::setlocale(LC_MESSAGES, m_previousMessages.c_str());
    }

    static void set(const char* name, const char* value) { ::setenv(name, value, 1); }

    ProcessLanguageSource source;

private:
    std::array<std::optional<std::string>, localeVariables.size()> m_previous;
    std::string m_previousMessages;
};

// The variables pile up: each step adds one of higher rank and leaves the lower ones set, so a
// changed answer proves the rank.
TEST_F(UserInterfaceLocaleTest, followsTheVariablesInGettextOrder)
{
    set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(source.userInterfaceLocale(), "de_DE.UTF-8");
    set("LC_MESSAGES", "fr_FR.UTF-8");
    EXPECT_EQ(source.userInterfaceLocale(), "fr_FR.UTF-8");
    set("LC_ALL", "es_AR.UTF-8");
    EXPECT_EQ(source.userInterfaceLocale(), "es_AR.UTF-8");
    // The first non-empty entry of the priority list wins over all three.
    set("LANGUAGE", ":zh_TW:en");
    // The list splits at its colons into an empty entry, zh_TW and en. The empty one is skipped.
    EXPECT_EQ(source.userInterfaceLocale(), "zh_TW");
}

TEST_F(UserInterfaceLocaleTest, emptyVariablesCountAsUnset)
{
    set("LC_ALL", "");
    set("LC_MESSAGES", "");
    set("LANG", "ja_JP.UTF-8");
    set("LANGUAGE", "");
    // Three variables of higher rank are set but empty, so the search must go on to LANG.
    EXPECT_EQ(source.userInterfaceLocale(), "ja_JP.UTF-8");
}

TEST_F(UserInterfaceLocaleTest, theCLocaleIgnoresTheLanguageList)
{
    // Gettext does not translate in the C locale, so LANGUAGE must not bring in German there.
    // C.UTF-8 counts as such a locale too.
    for (const char* cLocale : {"C", "POSIX", "C.UTF-8"}) {
        set("LC_ALL", cLocale);
        set("LANGUAGE", "de");
        EXPECT_EQ(source.userInterfaceLocale(), cLocale);
    }
}

TEST_F(UserInterfaceLocaleTest, withoutVariablesTheProcessLocaleAnswers)
{
    EXPECT_EQ(source.userInterfaceLocale(), "C");
    // Only an installed locale can be set; C.UTF-8 is there wherever glibc is.
    if (std::setlocale(LC_MESSAGES, "C.UTF-8") == nullptr) {
        GTEST_SKIP() << "The C.UTF-8 locale is not installed.";
    }
    // The variables are still clear, so this name can only come from the setlocale call above.
    EXPECT_EQ(source.userInterfaceLocale(), "C.UTF-8");
}

// One table row: a locale name and the answer expected from each of the three queries.
struct LocaleCase {
    std::string locale;
    LocaleAnswer language;
    LocaleAnswer region;
    LocaleAnswer scripts;
};

class LocalePartsTest : public ::testing::TestWithParam<LocaleCase> { };

TEST_P(LocalePartsTest, answersTheLanguageRegionAndScriptsOfALocale)
{
    const LocaleCase& expected = GetParam();
    const ProcessLanguageSource source;
    EXPECT_EQ(source.languageName(expected.locale), expected.language);
    EXPECT_EQ(source.regionName(expected.locale), expected.region);
    EXPECT_EQ(source.scripts(expected.locale), expected.scripts);
}

// A successful answer: no error, and the text moved in.
LocaleAnswer ok(std::string text)
{
    return LocaleAnswer{errorNone, std::move(text)};
}

// The two failures differ: either the name holds no language at all, or it does but the asked part
// cannot be told.
const LocaleAnswer noLanguage{errorNoLanguage, {}};
const LocaleAnswer unknownPart{errorUnknownPart, {}};

// Case and separator do not matter: DE_at gives de and AT, and es-419 has a numeric region. A
// missing region is filled in from the language and script, so zh alone gives CN with Hans but
// zh-Hant gives TW. The modifier in sr_RS@latin selects the Latin script. At the end, e is too
// short, _DE has no language and 12 is not made of letters, so all three queries fail.
INSTANTIATE_TEST_SUITE_P(Locales, LocalePartsTest,
    ::testing::Values(LocaleCase{"es_ES.UTF-8", ok("es"), ok("ES"), ok("Latn;")},
        LocaleCase{"es_AR.ISO-8859-1", ok("es"), ok("AR"), ok("Latn;")},
        // The region a bare language most likely has.
        LocaleCase{"es", ok("es"), ok("ES"), ok("Latn;")}, LocaleCase{"es-419", ok("es"), ok("419"), ok("Latn;")},
        LocaleCase{"DE_at", ok("de"), ok("AT"), ok("Latn;")},
        LocaleCase{"zh_TW.UTF-8", ok("zh"), ok("TW"), ok("Hant;")},
        LocaleCase{"zh_HK", ok("zh"), ok("HK"), ok("Hant;")},
        LocaleCase{"zh_CN.GB18030", ok("zh"), ok("CN"), ok("Hans;")},
        LocaleCase{"zh_SG", ok("zh"), ok("SG"), ok("Hans;")}, LocaleCase{"zh", ok("zh"), ok("CN"), ok("Hans;")},
        // A named script is kept, whatever the region suggests.
        LocaleCase{"zh_Hant_CN", ok("zh"), ok("CN"), ok("Hant;")},
        LocaleCase{"zh-Hant", ok("zh"), ok("TW"), ok("Hant;")},
        LocaleCase{"sr_RS@latin", ok("sr"), ok("RS"), ok("Latn;")}, LocaleCase{"pt", ok("pt"), ok("BR"), ok("Latn;")},
        LocaleCase{"nl_NL.UTF-8", ok("nl"), ok("NL"), ok("Latn;")},
        // A well-formed language that no locale data knows: only what the text says.
        LocaleCase{"qq", ok("qq"), unknownPart, unknownPart}, LocaleCase{"qq_ZZ", ok("qq"), ok("ZZ"), unknownPart},
        LocaleCase{"C", noLanguage, noLanguage, noLanguage}, LocaleCase{"POSIX", noLanguage, noLanguage, noLanguage},
        LocaleCase{"C.UTF-8", noLanguage, noLanguage, noLanguage}, LocaleCase{"", noLanguage, noLanguage, noLanguage},
        LocaleCase{"e", noLanguage, noLanguage, noLanguage}, LocaleCase{"_DE", noLanguage, noLanguage, noLanguage},
        LocaleCase{"12_DE", noLanguage, noLanguage, noLanguage}));

TEST(LanguageSourceReplacementTest, aReplacementAnswersForItsLifeOnly)
{
    // Declared outside the inner block so that it outlives the replacement that refers to it.
    FakeLanguageSource fake;
    fake.setUserInterfaceLocale("fake-locale");
    {
        const ReplacedLanguageSource replaced(fake);
        EXPECT_EQ(languageSource().userInterfaceLocale(), "fake-locale");
    }
    // A pointer cast gives null for any other type, so this shows that the process's own source is
    // back.
    EXPECT_NE(dynamic_cast<const ProcessLanguageSource*>(&languageSource()), nullptr);
}

} // namespace
} // namespace platform::system_language
