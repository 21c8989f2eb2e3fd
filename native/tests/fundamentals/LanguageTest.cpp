#include "zel/fundamentals/language/Language.h"

#include "zel/fundamentals/language/UnknownLanguageError.h"
#include "zel/logging/LoggerConfiguration.h"

#include "tests/support/CapturingChannel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace zel::fundamentals::language {
namespace {

using test_support::LogCapture;

struct Row {
    std::size_t index;
    std::string code;
    std::string englishName;
    std::vector<std::string> legacyCodes;
};

const std::vector<Row> expectedRows{
    {0, "af-ZA", "Afrikaans", {}},
    {1, "ar", "Arabic", {}},
    {2, "az-AZ", "Azeri", {}},
    {3, "be-BY", "Belarusian", {"be"}},
    {4, "bn-BD", "Bengali", {"bn_BD"}},
    {5, "bg-BG", "Bulgarian", {"bg", "bl"}},
    {6, "bs-BA", "Bosnian", {}},
    {7, "ca-ES", "Catalan", {"ca"}},
    {8, "cs-CZ", "Czech", {"cz"}},
    {9, "cy-GB", "Welsh", {}},
    {10, "da-DK", "Danish", {"da"}},
    {11, "de-DE", "German", {"de"}},
    {12, "dv-MV", "Divehi", {}},
    {13, "el-GR", "Greek", {"gk", "el-GK"}},
    {14, "en-GB", "British English", {"en_GB"}},
    {15, "en-US", "English", {"en"}},
    {16, "es-ES", "Spanish", {"es"}},
    {17, "es-MX", "Latin American Spanish", {"es_mx"}},
    {18, "et-EE", "Estonian", {"et"}},
    {19, "eu-ES", "Basque", {}},
    {20, "fa-IR", "Persian", {"fa"}},
    {21, "fi-FI", "Finnish", {"fi"}},
    {22, "fo-FO", "Faroese", {}},
    {23, "fr-FR", "French", {"fr"}},
    {24, "gl-ES", "Galician", {}},
    {25, "gu-IN", "Gujarati", {"gu"}},
    {26, "he-IL", "Hebrew", {"he"}},
    {27, "hi-IN", "Hindi", {"hi"}},
    {28, "hr-HR", "Croatian", {}},
    {29, "hu-HU", "Hungarian", {"hu"}},
    {30, "hy-AM", "Armenian", {}},
    {31, "id-ID", "Indonesian", {}},
    {32, "is-IS", "Icelandic", {"is"}},
    {33, "it-IT", "Italian", {"it"}},
    {34, "ja-JP", "Japanese", {"jp"}},
    {35, "jv-ID", "Javanese", {"jv"}},
    {36, "ka-GE", "Georgian", {}},
    {37, "kk-KZ", "Kazakh", {}},
    {38, "kn-IN", "Kannada", {}},
    {39, "ko-KR", "Korean", {"ko"}},
    {40, "kok-IN", "Konkani", {}},
    {41, "ky-KG", "Kyrgyz", {}},
    {42, "la", "Latin", {}},
    {43, "lt-LT", "Lithuanian", {}},
    {44, "lv-LV", "Latvian", {}},
    {45, "ml-IN", "Malayalam", {"ml"}},
    {46, "mi-NZ", "Maori", {}},
    {47, "mk-MK", "Macedonian", {}},
    {48, "mn-MN", "Mongolian", {}},
    {49, "mr-IN", "Marathi", {"mr"}},
    {50, "ms-MY", "Malay", {}},
    {51, "mt-MT", "Maltese", {}},
    {52, "nb-NO", "Norwegian", {"no"}},
    {53, "nl-NL", "Dutch", {"nl"}},
    {54, "ns-ZA", "Northern Sotho", {}},
    {55, "pa-IN", "Punjabi", {}},
    {56, "pl-PL", "Polish", {"pl"}},
    {57, "ps-AR", "Pashto", {}},
    {58, "pt-BR", "Portuguese (Brazilian)", {"br"}},
    {59, "pt-PT", "Portuguese", {"pt"}},
    {60, "ro-RO", "Romanian", {"ro"}},
    {61, "ru-RU", "Russian", {"ru"}},
    {62, "sa-IN", "Sanskrit", {}},
    {63, "sk-SK", "Slovak", {"sk"}},
    {64, "sl-SI", "Slovenian", {}},
    {65, "sq-AL", "Albanian", {}},
    {66, "sr-SP", "Serbian", {"sb"}},
    {67, "sv-SE", "Swedish", {"sv"}},
    {68, "sw-KE", "Kiswahili", {}},
    {69, "ta-IN", "Tamil", {"ta_IN"}},
    {70, "te-IN", "Telugu", {"te"}},
    {71, "th-TH", "Thai", {"th"}},
    {72, "tl-PH", "Tagalog", {}},
    {73, "tn-ZA", "Setswana", {}},
    {74, "tr-TR", "Turkish", {"tr"}},
    {75, "tt-RU", "Tatar", {}},
    {76, "uk-UA", "Ukrainian", {"uk"}},
    {77, "ur-PK", "Urdu", {"ur_PK"}},
    {78, "uz-UZ", "Uzbek", {}},
    {79, "vi-VN", "Vietnamese", {"vi"}},
    {80, "xh-ZA", "isiXhosa", {}},
    {81, "zh-Hans", "Chinese (Simplified)", {"zh_Hans", "zh", "cn"}},
    {82, "zh-Hant", "Chinese (Traditional)", {"zh_Hant"}},
    {83, "zu-ZA", "isiZulu", {}},
    {84, "en-ZZ", "Neutral", {"*"}},
};

class LanguageTest : public ::testing::Test {
protected:
    LanguageTest() { logging::setDefaultLoggerName("zel-launcher"); }
    ~LanguageTest() override { logging::setDefaultLoggerName(m_previousName); }

    LogCapture capture{"zel-launcher"};

private:
    std::string m_previousName = logging::defaultLoggerName();
};

const std::string fallbackLine = "Falling back to legacy.";

TEST(LanguageTable, holdsEveryRowWithItsCodesAndNames)
{
    const LanguageTable& table = languageTable();
    ASSERT_EQ(expectedRows.size(), table.size());
    for (const Row& row : expectedRows) {
        SCOPED_TRACE(row.code);
        const Language& language = table.at(row.index);
        EXPECT_EQ(language.code(), row.code);
        EXPECT_EQ(language.englishName(), row.englishName);
        EXPECT_EQ(language.legacyCodes(), row.legacyCodes);
        EXPECT_FALSE(language.nativeName().empty());
    }
    EXPECT_EQ(&table, &languageTable());
}

TEST(LanguageTable, nativeNamesOfTheRowsThatDifferFromTheirLanguage)
{
    const LanguageTable& table = languageTable();
    EXPECT_EQ(table[14].nativeName(), u"British English");
    EXPECT_EQ(table[15].nativeName(), u"English");
    EXPECT_EQ(table[17].nativeName(), u"Español (AL)");
    EXPECT_EQ(table[72].nativeName(), u"Filipino");
    EXPECT_EQ(table[84].nativeName(), u"Neutral");
}

TEST_F(LanguageTest, everyCodeAndLegacyCodeFindsItsOwnRow)
{
    for (const Row& row : expectedRows) {
        EXPECT_EQ(toTableIndex(fromLanguageCode(row.code)), row.index) << row.code;
        for (const std::string& legacyCode : row.legacyCodes) {
            EXPECT_EQ(toTableIndex(fromLanguageCode(legacyCode)), row.index) << legacyCode;
        }
    }
}

TEST_F(LanguageTest, aTableCodeMatchesIgnoringCaseWithoutTheFallbackLine)
{
    EXPECT_EQ(fromLanguageCode("EN-us"), NivLanguage::English);
    EXPECT_EQ(fromLanguageCode("en-ZZ"), NivLanguage::Neutral);
    EXPECT_EQ(fromLanguageCode("ZH-HANT"), NivLanguage::ChineseTraditional);
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(LanguageTest, legacyCodesAreTriedAfterTheDebugLine)
{
    EXPECT_EQ(fromLanguageCode("en"), NivLanguage::English);
    ASSERT_EQ(capture.messages().size(), 1U);
    EXPECT_EQ(capture.messages()[0].getPriority(), Poco::Message::PRIO_DEBUG);
    EXPECT_TRUE(capture.contains("Could not find language code 'en' in standard codes. Falling back to legacy."));

    EXPECT_EQ(fromLanguageCode("zh"), NivLanguage::ChineseSimplified);
    EXPECT_EQ(fromLanguageCode("CN"), NivLanguage::ChineseSimplified);
    EXPECT_EQ(fromLanguageCode("*"), NivLanguage::Neutral);
    EXPECT_EQ(fromLanguageCode("EL-gk"), NivLanguage::Greek);
}

TEST_F(LanguageTest, anUnknownCodeThrowsAfterTheDebugLine)
{
    for (const std::string& code : {std::string("xx-XX"), std::string(""), std::string("en-US ")}) {
        try {
            static_cast<void>(fromLanguageCode(code));
            ADD_FAILURE() << "no error for '" << code << "'";
        } catch (const UnknownLanguageError& error) {
            EXPECT_EQ(error.message(), "The language code '" + code + "' is not known.");
        }
        EXPECT_TRUE(capture.contains("Could not find language code '" + code + "' in standard codes."));
    }
}

TEST_F(LanguageTest, namesMatchIgnoringCase)
{
    for (const Row& row : expectedRows) {
        if (row.englishName != "Neutral") {
            EXPECT_EQ(fromLanguageName(row.englishName).value(), fromTableIndex(row.index)) << row.englishName;
        }
    }
    EXPECT_EQ(fromLanguageName("latin american spanish").value(), NivLanguage::LatinAmericanSpanish);
    EXPECT_EQ(fromLanguageName("CHINESE (SIMPLIFIED)").value(), NivLanguage::ChineseSimplified);
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(LanguageTest, theNeutralRowIsRefusedByName)
{
    EXPECT_FALSE(fromLanguageName("neutral").hasValue());
    ASSERT_EQ(capture.messages().size(), 1U);
    EXPECT_EQ(capture.messages()[0].getPriority(), Poco::Message::PRIO_ERROR);
    EXPECT_TRUE(capture.contains("Language 'Neutral' is not allowed."));
}

TEST_F(LanguageTest, aNameOutsideTheTableIsLoggedAndEmpty)
{
    EXPECT_FALSE(fromLanguageName("Klingon").hasValue());
    EXPECT_FALSE(fromLanguageName("English ").hasValue());
    EXPECT_TRUE(capture.contains("Unknown language 'Klingon'."));
    EXPECT_TRUE(capture.contains("Unknown language 'English '."));
}

TEST(LanguageIndex, unknownNeverIndexesTheTable)
{
    EXPECT_EQ(toTableIndex(NivLanguage::Afrikaans), 0U);
    EXPECT_EQ(toTableIndex(NivLanguage::Neutral), 84U);
    EXPECT_EQ(fromTableIndex(85), NivLanguage::Unknown);
    for (const int value : {85, 200}) {
        try {
            static_cast<void>(toTableIndex(static_cast<NivLanguage>(value)));
            ADD_FAILURE() << "no error for " << value;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()),
                "Unrecognised conversion of the strong enumeration type NivLanguage(" + std::to_string(value)
                    + ") to its weak type mapping.");
        }
    }
    try {
        static_cast<void>(fromTableIndex(86));
        ADD_FAILURE() << "no error for 86";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), "Unrecognised NivLanguage, 86, to enumeration mapping.");
    }
}

TEST(LanguageText, isTheNumber)
{
    EXPECT_EQ(fmt::format("{}", NivLanguage::English), "15");
    EXPECT_EQ(fmt::format("{:r}", NivLanguage::Unknown), "85");
}

} // namespace
} // namespace zel::fundamentals::language
