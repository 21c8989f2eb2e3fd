/*
 * Holds the languages as a compile-time table and answers lookups by number, code and English
 * name. The constant rows are checked against the enumeration during compilation, then copied once
 * into Language objects on the first call of languageTable. The searches by code and by name walk
 * that shared table from the front and turn the index of the row they hit into an enumerator
 * through fromTableIndex. An unknown code ends in an exception, while an unknown name gives an
 * empty result and a log line.
 */
#include "zel/fundamentals/language/Language.h"

#include "zel/fundamentals/language/UnknownLanguageError.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace zel::fundamentals::language {
namespace {

// Unknown's number is 85, one past the last row, which is why it serves as the upper bound in
// fromTableIndex.
constexpr auto unknownIndex = static_cast<std::size_t>(NivLanguage::Unknown);

// A row of the table with the enumerator it belongs to; unused legacy places stay empty.
struct LanguageRow {
    // Not needed for a lookup, since the index already gives the enumerator; it lets the compiler
    // check the order of the rows.
    NivLanguage language;
    std::string_view englishName;
    std::u16string_view nativeName;
    std::string_view code;
    // At most three per language; a fourth needs a larger array here, while toLanguage copes with
    // any size.
    std::array<std::string_view, 3> legacyCodes;
};

// A row's position is its language's number, so a new language needs its enumerator and its row at
// the same place, with the later numbers moved up. A code that is replaced should move to the
// legacy codes, or values already stored with it are no longer recognised. Forms with an
// underscore, such as "zh_Hans", are listed on their own because the search ignores only case, not
// the separator.
constexpr std::array<LanguageRow, languageCount> languageRows{{
    {NivLanguage::Afrikaans, "Afrikaans", u"Afrikaans", "af-ZA", {}},
    {NivLanguage::Arabic, "Arabic", u"العربية", "ar", {}},
    {NivLanguage::Azeri, "Azeri", u"Azərbaycan", "az-AZ", {}},
    {NivLanguage::Belarusian, "Belarusian", u"Беларуская", "be-BY", {"be"}},
    {NivLanguage::Bengali, "Bengali", u"বাংলা", "bn-BD", {"bn_BD"}},
    {NivLanguage::Bulgarian, "Bulgarian", u"Български", "bg-BG", {"bg", "bl"}},
    {NivLanguage::Bosnian, "Bosnian", u"Bosanski", "bs-BA", {}},
    {NivLanguage::Catalan, "Catalan", u"Català", "ca-ES", {"ca"}},
    {NivLanguage::Czech, "Czech", u"Čeština", "cs-CZ", {"cz"}},
    {NivLanguage::Welsh, "Welsh", u"Cymraeg", "cy-GB", {}},
    {NivLanguage::Danish, "Danish", u"Dansk", "da-DK", {"da"}},
    {NivLanguage::German, "German", u"Deutsch", "de-DE", {"de"}},
    {NivLanguage::Divehi, "Divehi", u"ދިވެހިބަސް", "dv-MV", {}},
    {NivLanguage::Greek, "Greek", u"Ελληνικά", "el-GR", {"gk", "el-GK"}},
    {NivLanguage::BritishEnglish, "British English", u"British English", "en-GB", {"en_GB"}},
    {NivLanguage::English, "English", u"English", "en-US", {"en"}},
    {NivLanguage::Spanish, "Spanish", u"Español", "es-ES", {"es"}},
    {NivLanguage::LatinAmericanSpanish, "Latin American Spanish", u"Español (AL)", "es-MX", {"es_mx"}},
    {NivLanguage::Estonian, "Estonian", u"Eesti", "et-EE", {"et"}},
    {NivLanguage::Basque, "Basque", u"Euskara", "eu-ES", {}},
    {NivLanguage::Persian, "Persian", u"فارسی", "fa-IR", {"fa"}},
    {NivLanguage::Finnish, "Finnish", u"Suomi", "fi-FI", {"fi"}},
    {NivLanguage::Faroese, "Faroese", u"Føroyskt", "fo-FO", {}},
    {NivLanguage::French, "French", u"Français", "fr-FR", {"fr"}},
    {NivLanguage::Galician, "Galician", u"Galego", "gl-ES", {}},
    {NivLanguage::Gujarati, "Gujarati", u"ગુજરાતી", "gu-IN", {"gu"}},
    {NivLanguage::Hebrew, "Hebrew", u"עברית", "he-IL", {"he"}},
    {NivLanguage::Hindi, "Hindi", u"हिन्दी", "hi-IN", {"hi"}},
    {NivLanguage::Croatian, "Croatian", u"Hrvatski", "hr-HR", {}},
    {NivLanguage::Hungarian, "Hungarian", u"Magyar", "hu-HU", {"hu"}},
    {NivLanguage::Armenian, "Armenian", u"Հայերեն", "hy-AM", {}},
    {NivLanguage::Indonesian, "Indonesian", u"Bahasa Indonesia", "id-ID", {}},
    {NivLanguage::Icelandic, "Icelandic", u"Íslenska", "is-IS", {"is"}},
    {NivLanguage::Italian, "Italian", u"Italiano", "it-IT", {"it"}},
    {NivLanguage::Japanese, "Japanese", u"日本語", "ja-JP", {"jp"}},
    {NivLanguage::Javanese, "Javanese", u"Basa Jawa", "jv-ID", {"jv"}},
    {NivLanguage::Georgian, "Georgian", u"ქართული", "ka-GE", {}},
    {NivLanguage::Kazakh, "Kazakh", u"Қазақ тілі", "kk-KZ", {}},
    {NivLanguage::Kannada, "Kannada", u"ಕನ್ನಡ", "kn-IN", {}},
    {NivLanguage::Korean, "Korean", u"한국어", "ko-KR", {"ko"}},
    {NivLanguage::Konkani, "Konkani", u"कोंकणी", "kok-IN", {}},
    {NivLanguage::Kyrgyz, "Kyrgyz", u"Кыргызча", "ky-KG", {}},
    {NivLanguage::Latin, "Latin", u"Latina", "la", {}},
    {NivLanguage::Lithuanian, "Lithuanian", u"Lietuvių", "lt-LT", {}},
    {NivLanguage::Latvian, "Latvian", u"Latviešu", "lv-LV", {}},
    {NivLanguage::Malayalam, "Malayalam", u"മലയാളം", "ml-IN", {"ml"}},
    {NivLanguage::Maori, "Maori", u"Te Reo Māori", "mi-NZ", {}},
    {NivLanguage::Macedonian, "Macedonian", u"Македонски", "mk-MK", {}},
    {NivLanguage::Mongolian, "Mongolian", u"Монгол", "mn-MN", {}},
    {NivLanguage::Marathi, "Marathi", u"मराठी", "mr-IN", {"mr"}},
    {NivLanguage::Malay, "Malay", u"Bahasa Melayu", "ms-MY", {}},
    {NivLanguage::Maltese, "Maltese", u"Malti", "mt-MT", {}},
    {NivLanguage::Norwegian, "Norwegian", u"Norsk", "nb-NO", {"no"}},
    {NivLanguage::Dutch, "Dutch", u"Nederlands", "nl-NL", {"nl"}},
    {NivLanguage::NorthernSotho, "Northern Sotho", u"Sesotho sa Leboa", "ns-ZA", {}},
    {NivLanguage::Punjabi, "Punjabi", u"ਪੰਜਾਬੀ", "pa-IN", {}},
    {NivLanguage::Polish, "Polish", u"Polski", "pl-PL", {"pl"}},
    {NivLanguage::Pashto, "Pashto", u"پښتو", "ps-AR", {}},
    {NivLanguage::PortugueseBrazilian, "Portuguese (Brazilian)", u"Português (Brasil)", "pt-BR", {"br"}},
    {NivLanguage::Portuguese, "Portuguese", u"Português", "pt-PT", {"pt"}},
    {NivLanguage::Romanian, "Romanian", u"Română", "ro-RO", {"ro"}},
    {NivLanguage::Russian, "Russian", u"Русский", "ru-RU", {"ru"}},
    {NivLanguage::Sanskrit, "Sanskrit", u"संस्कृतम्", "sa-IN", {}},
    {NivLanguage::Slovak, "Slovak", u"Slovenčina", "sk-SK", {"sk"}},
    {NivLanguage::Slovenian, "Slovenian", u"Slovenščina", "sl-SI", {}},
    {NivLanguage::Albanian, "Albanian", u"Shqip", "sq-AL", {}},
    {NivLanguage::Serbian, "Serbian", u"Српски", "sr-SP", {"sb"}},
    {NivLanguage::Swedish, "Swedish", u"Svenska", "sv-SE", {"sv"}},
    {NivLanguage::Kiswahili, "Kiswahili", u"Kiswahili", "sw-KE", {}},
    {NivLanguage::Tamil, "Tamil", u"தமிழ்", "ta-IN", {"ta_IN"}},
    {NivLanguage::Telugu, "Telugu", u"తెలుగు", "te-IN", {"te"}},
    {NivLanguage::Thai, "Thai", u"ไทย", "th-TH", {"th"}},
    {NivLanguage::Tagalog, "Tagalog", u"Filipino", "tl-PH", {}},
    {NivLanguage::Setswana, "Setswana", u"Setswana", "tn-ZA", {}},
    {NivLanguage::Turkish, "Turkish", u"Türkçe", "tr-TR", {"tr"}},
    {NivLanguage::Tatar, "Tatar", u"Татарча", "tt-RU", {}},
    {NivLanguage::Ukrainian, "Ukrainian", u"Українська", "uk-UA", {"uk"}},
    {NivLanguage::Urdu, "Urdu", u"اُردو", "ur-PK", {"ur_PK"}},
    {NivLanguage::Uzbek, "Uzbek", u"Oʻzbekcha", "uz-UZ", {}},
    {NivLanguage::Vietnamese, "Vietnamese", u"Tiếng Việt", "vi-VN", {"vi"}},
    {NivLanguage::IsiXhosa, "isiXhosa", u"isiXhosa", "xh-ZA", {}},
    {NivLanguage::ChineseSimplified, "Chinese (Simplified)", u"简体中文", "zh-Hans", {"zh_Hans", "zh", "cn"}},
    {NivLanguage::ChineseTraditional, "Chinese (Traditional)", u"繁體中文", "zh-Hant", {"zh_Hant"}},
    {NivLanguage::IsiZulu, "isiZulu", u"isiZulu", "zu-ZA", {}},
    {NivLanguage::Neutral, "Neutral", u"Neutral", "en-ZZ", {"*"}},
}};

// Compares each row's enumerator with its index, so swapping the rows of Czech (8) and Welsh (9)
// already fails at index 8 and stops the build.
constexpr bool eachRowStandsAtItsEnumerator()
{
    for (std::size_t index = 0; index < languageRows.size(); ++index) {
        if (languageRows[index].language != static_cast<NivLanguage>(index)) {
            return false;
        }
    }
    return true;
}
// Also catches a missing row: the array fills it with the first enumerator.
static_assert(eachRowStandsAtItsEnumerator(), "the language rows must follow the order of NivLanguage");

// Copies the views into strings that the Language owns.
Language toLanguage(const LanguageRow& row)
{
    std::vector<std::string> legacyCodes;
    for (const std::string_view legacyCode : row.legacyCodes) {
        // Belarusian has "be" and two empty places, and gets a list of one. If the empty places
        // were kept, an empty code would match the first row that has one instead of being
        // refused.
        if (!legacyCode.empty()) {
            legacyCodes.emplace_back(legacyCode);
        }
    }
    return Language(
        std::string(row.englishName), std::u16string(row.nativeName), std::string(row.code), std::move(legacyCodes));
}

} // namespace

const LanguageTable& languageTable()
{
    // The language guarantees that a local static is initialised once even when several threads
    // arrive together, so no lock is needed. Source and target both have languageCount elements,
    // so the transform fills the table exactly and keeps each row at its index.
    static const LanguageTable table = [] {
        LanguageTable rows;
        std::transform(languageRows.begin(), languageRows.end(), rows.begin(), toLanguage);
        return rows;
    }();
    return table;
}

std::size_t toTableIndex(NivLanguage language)
{
    const auto index = static_cast<std::size_t>(toUnderlying(language));
    // An enumeration variable can hold any number of its underlying type, so this stops both
    // Unknown (85) and a cast number such as 200 before they reach the array.
    if (index >= languageCount) {
        throwUnrecognisedConversion("NivLanguage", static_cast<std::int64_t>(index));
    }
    return index;
}

NivLanguage fromTableIndex(std::size_t index)
{
    // Looser than toTableIndex by one: 85 is accepted and gives Unknown, 86 throws. The check has
    // to come before the cast, because the enumeration is stored in eight bits and 256 would
    // otherwise wrap to 0, Afrikaans.
    if (index > unknownIndex) {
        throw std::logic_error(fmt::format("Unrecognised NivLanguage, {}, to enumeration mapping.", index));
    }
    return static_cast<NivLanguage>(index);
}

// Two full passes rather than one over both kinds of code, so that a current code in any row wins
// over a legacy code in an earlier one. "EN-us" is found in the first pass at row 15, English;
// "cn" fails there and is found in the second at row 81, ChineseSimplified.
NivLanguage fromLanguageCode(const std::string& code)
{
    const LanguageTable& table = languageTable();
    for (std::size_t index = 0; index < table.size(); ++index) {
        if (equalsIgnoreCase(table[index].code(), code)) {
            return fromTableIndex(index);
        }
    }
    logging::logDebug("Could not find language code '{}' in standard codes. Falling back to legacy.", code);
    for (std::size_t index = 0; index < table.size(); ++index) {
        // If two rows shared a legacy code, the earlier row would win, so a new one must be unique
        // across the table.
        for (const std::string& legacyCode : table[index].legacyCodes()) {
            if (equalsIgnoreCase(legacyCode, code)) {
                return fromTableIndex(index);
            }
        }
    }
    throw UnknownLanguageError("The language code '" + code + "' is not known.");
}

// Only the English name counts: "british english" gives BritishEnglish, while the native name
// "Deutsch" gives an empty result.
Optional<NivLanguage> fromLanguageName(const std::string& name)
{
    const LanguageTable& table = languageTable();
    for (std::size_t index = 0; index < table.size(); ++index) {
        if (!equalsIgnoreCase(table[index].englishName(), name)) {
            continue;
        }
        const NivLanguage language = fromTableIndex(index);
        // Neutral has a row and so can be matched by its name; it is turned away here, although
        // fromLanguageCode accepts its codes.
        if (language == NivLanguage::Neutral || language == NivLanguage::Unknown) {
            logging::logError("Language '{}' is not allowed.", table[index].englishName());
            return {};
        }
        return language;
    }
    logging::logError("Unknown language '{}'.", name);
    return {};
}

} // namespace zel::fundamentals::language
