/*
 * Checks the language table and the lookups built on it: from code, legacy code or English name to
 * a NivLanguage, and between a NivLanguage and its table index. A code is looked for among the
 * standard codes first, then, after a debug line, among the legacy ones, and an unknown code
 * throws. An unknown name instead logs and gives an empty result. The tests watch the captured log
 * as well as the results, since it shows which path a lookup took.
 */
#include "zel/fundamentals/language/Language.h"

#include "zel/fundamentals/language/UnknownLanguageError.h"

#include "tests/support/common/DefaultLoggerCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace zel::fundamentals::language {
namespace {

// The expected contents of one table row. The language gives the index at which the row must
// stand, so a row in the wrong place fails as well as a wrong text.
struct Row {
    NivLanguage language;
    std::string code;
    std::string englishName;
    std::u16string nativeName;
    std::vector<std::string> legacyCodes;
};

// The edges of the table and the rows that differ most from their neighbours.
const std::vector<Row> sampleRows{
    {NivLanguage::Afrikaans, "af-ZA", "Afrikaans", u"Afrikaans", {}},
    {NivLanguage::Arabic, "ar", "Arabic", u"العربية", {}},
    {NivLanguage::Greek, "el-GR", "Greek", u"Ελληνικά", {"gk", "el-GK"}},
    {NivLanguage::BritishEnglish, "en-GB", "British English", u"British English", {"en_GB"}},
    {NivLanguage::English, "en-US", "English", u"English", {"en"}},
    {NivLanguage::LatinAmericanSpanish, "es-MX", "Latin American Spanish", u"Español (AL)", {"es_mx"}},
    {NivLanguage::Konkani, "kok-IN", "Konkani", u"कोंकणी", {}},
    {NivLanguage::Tagalog, "tl-PH", "Tagalog", u"Filipino", {}},
    {NivLanguage::ChineseSimplified, "zh-Hans", "Chinese (Simplified)", u"简体中文", {"zh_Hans", "zh", "cn"}},
    {NivLanguage::IsiZulu, "zu-ZA", "isiZulu", u"isiZulu", {}},
    {NivLanguage::Neutral, "en-ZZ", "Neutral", u"Neutral", {"*"}},
};

// Gives each test a fresh capture, so that counts and checks for an empty log see only the lines
// of that test.
class LanguageTest : public ::testing::Test {
protected:
    test_support::DefaultLoggerCapture capture;
};

TEST(LanguageTable, holdsARowForEveryLanguageButUnknown)
{
    const LanguageTable& table = languageTable();
    // The indexes run from 0 to 84 with Neutral last, and Unknown is 85, one past the end. Adding
    // a language changes this count and the numbers in the LanguageIndex and LanguageText tests
    // with it.
    EXPECT_EQ(table.size(), 85U);
    for (const Row& row : sampleRows) {
        SCOPED_TRACE(row.code);
        const Language& language = table.at(toTableIndex(row.language));
        EXPECT_EQ(language.code(), row.code);
        EXPECT_EQ(language.englishName(), row.englishName);
        EXPECT_EQ(language.nativeName(), row.nativeName);
        EXPECT_EQ(language.legacyCodes(), row.legacyCodes);
    }
    for (const Language& language : table) {
        EXPECT_FALSE(language.englishName().empty());
        EXPECT_FALSE(language.nativeName().empty()) << language.code();
        EXPECT_FALSE(language.code().empty()) << language.englishName();
        for (const std::string& legacyCode : language.legacyCodes()) {
            EXPECT_FALSE(legacyCode.empty()) << language.code();
        }
    }
    // Each call answers the same object, not a new table.
    EXPECT_EQ(&table, &languageTable());
}

// Every code finds its own row only when no code occurs twice and no legacy code shadows a
// later row's.
TEST_F(LanguageTest, everyCodeAndLegacyCodeFindsItsOwnRow)
{
    const LanguageTable& table = languageTable();
    for (std::size_t index = 0; index < table.size(); ++index) {
        // Goes from code to language and back to the index, so a code that led to another row
        // would show as a different number.
        EXPECT_EQ(toTableIndex(fromLanguageCode(table[index].code())), index) << table[index].code();
        for (const std::string& legacyCode : table[index].legacyCodes()) {
            EXPECT_EQ(toTableIndex(fromLanguageCode(legacyCode)), index) << legacyCode;
        }
    }
}

TEST_F(LanguageTest, aTableCodeMatchesIgnoringCaseWithoutTheFallbackLine)
{
    EXPECT_EQ(fromLanguageCode("EN-us"), NivLanguage::English);
    EXPECT_EQ(fromLanguageCode("en-ZZ"), NivLanguage::Neutral);
    EXPECT_EQ(fromLanguageCode("ZH-HANT"), NivLanguage::ChineseTraditional);
    // An empty log proves that the standard codes matched and the legacy ones were not needed.
    EXPECT_TRUE(capture.texts().empty());
}

TEST_F(LanguageTest, legacyCodesAreTriedAfterTheDebugLine)
{
    EXPECT_EQ(fromLanguageCode("en"), NivLanguage::English);
    // Counted before the further legacy lookups below, which take the same path and may log too.
    ASSERT_EQ(capture.messages().size(), 1U);
    EXPECT_EQ(capture.messages()[0].getPriority(), Poco::Message::PRIO_DEBUG);
    EXPECT_TRUE(capture.contains("Could not find language code 'en' in standard codes. Falling back to legacy."));

    EXPECT_EQ(fromLanguageCode("zh"), NivLanguage::ChineseSimplified);
    EXPECT_EQ(fromLanguageCode("CN"), NivLanguage::ChineseSimplified);
    EXPECT_EQ(fromLanguageCode("*"), NivLanguage::Neutral);
    // Greek's standard code is el-GR. This is its legacy code el-GK in other capitals, so legacy
    // codes ignore case as well.
    EXPECT_EQ(fromLanguageCode("EL-gk"), NivLanguage::Greek);
}

TEST_F(LanguageTest, anUnknownCodeThrowsAfterTheDebugLine)
{
    // The last code ends in a blank: codes are not trimmed, so it does not match English.
    for (const std::string& code : {std::string("xx-XX"), std::string(""), std::string("en-US ")}) {
        try {
            static_cast<void>(fromLanguageCode(code));
            ADD_FAILURE() << "no error for '" << code << "'";
        } catch (const UnknownLanguageError& error) {
            EXPECT_EQ(error.message(), "The language code '" + code + "' is not known.");
        }
        // The line is logged before the legacy codes are tried, so it is there even though the
        // lookup then throws.
        EXPECT_TRUE(capture.contains("Could not find language code '" + code + "' in standard codes."));
    }
}

TEST_F(LanguageTest, namesMatchIgnoringCase)
{
    const LanguageTable& table = languageTable();
    for (std::size_t index = 0; index < table.size(); ++index) {
        // Neutral has a row and a name but is refused by name, as the next test checks, so it
        // would give no value here.
        if (fromTableIndex(index) != NivLanguage::Neutral) {
            EXPECT_EQ(fromLanguageName(table[index].englishName()).value(), fromTableIndex(index))
                << table[index].englishName();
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
    // The input was lowercase and the line has the capital of the table's name, so the row was
    // found first and then refused.
    EXPECT_TRUE(capture.contains("Language 'Neutral' is not allowed."));
}

TEST_F(LanguageTest, aNameOutsideTheTableIsLoggedAndEmpty)
{
    EXPECT_FALSE(fromLanguageName("Klingon").hasValue());
    // As with codes, a trailing blank is not trimmed, and the log shows the name as it was given.
    EXPECT_FALSE(fromLanguageName("English ").hasValue());
    EXPECT_TRUE(capture.contains("Unknown language 'Klingon'."));
    EXPECT_TRUE(capture.contains("Unknown language 'English '."));
}

TEST(LanguageIndex, unknownNeverIndexesTheTable)
{
    EXPECT_EQ(toTableIndex(NivLanguage::Afrikaans), 0U);
    EXPECT_EQ(toTableIndex(NivLanguage::Neutral), 84U);
    // The two directions differ at 85: the number converts to Unknown, but Unknown converts to no
    // index, so it cannot be used to reach past the last row.
    EXPECT_EQ(fromTableIndex(85), NivLanguage::Unknown);
    // 85 is Unknown and 200 lies far beyond it. Both are refused alike, with the number in the
    // message.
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
        // 86 is the first number past Unknown, so here this direction throws too.
        static_cast<void>(fromTableIndex(86));
        ADD_FAILURE() << "no error for 86";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), "Unrecognised NivLanguage, 86, to enumeration mapping.");
    }
}

TEST(LanguageText, isTheNumber)
{
    // The text is neither the name nor the code, and it changes if the enumerators are renumbered.
    EXPECT_EQ(fmt::format("{}", NivLanguage::English), "15");
    EXPECT_EQ(fmt::format("{:r}", NivLanguage::Unknown), "85");
}

} // namespace
} // namespace zel::fundamentals::language
