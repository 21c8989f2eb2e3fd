#include "zel/fundamentals/language/Language.h"

#include "zel/fundamentals/StringUtilities.h"
#include "zel/fundamentals/language/UnknownLanguageError.h"
#include "zel/logging/Logging.h"

#include <fmt/format.h>

#include <stdexcept>

namespace zel::fundamentals::language {
namespace {

constexpr auto unknownIndex = static_cast<std::size_t>(NivLanguage::Unknown);

} // namespace

const LanguageTable& languageTable()
{
    static const LanguageTable table{
        Language("Afrikaans", u"Afrikaans", "af-ZA", {}),
        Language("Arabic", u"العربية", "ar", {}),
        Language("Azeri", u"Azərbaycan", "az-AZ", {}),
        Language("Belarusian", u"Беларуская", "be-BY", {"be"}),
        Language("Bengali", u"বাংলা", "bn-BD", {"bn_BD"}),
        Language("Bulgarian", u"Български", "bg-BG", {"bg", "bl"}),
        Language("Bosnian", u"Bosanski", "bs-BA", {}),
        Language("Catalan", u"Català", "ca-ES", {"ca"}),
        Language("Czech", u"Čeština", "cs-CZ", {"cz"}),
        Language("Welsh", u"Cymraeg", "cy-GB", {}),
        Language("Danish", u"Dansk", "da-DK", {"da"}),
        Language("German", u"Deutsch", "de-DE", {"de"}),
        Language("Divehi", u"ދިވެހިބަސް", "dv-MV", {}),
        Language("Greek", u"Ελληνικά", "el-GR", {"gk", "el-GK"}),
        Language("British English", u"British English", "en-GB", {"en_GB"}),
        Language("English", u"English", "en-US", {"en"}),
        Language("Spanish", u"Español", "es-ES", {"es"}),
        Language("Latin American Spanish", u"Español (AL)", "es-MX", {"es_mx"}),
        Language("Estonian", u"Eesti", "et-EE", {"et"}),
        Language("Basque", u"Euskara", "eu-ES", {}),
        Language("Persian", u"فارسی", "fa-IR", {"fa"}),
        Language("Finnish", u"Suomi", "fi-FI", {"fi"}),
        Language("Faroese", u"Føroyskt", "fo-FO", {}),
        Language("French", u"Français", "fr-FR", {"fr"}),
        Language("Galician", u"Galego", "gl-ES", {}),
        Language("Gujarati", u"ગુજરાતી", "gu-IN", {"gu"}),
        Language("Hebrew", u"עברית", "he-IL", {"he"}),
        Language("Hindi", u"हिन्दी", "hi-IN", {"hi"}),
        Language("Croatian", u"Hrvatski", "hr-HR", {}),
        Language("Hungarian", u"Magyar", "hu-HU", {"hu"}),
        Language("Armenian", u"Հայերեն", "hy-AM", {}),
        Language("Indonesian", u"Bahasa Indonesia", "id-ID", {}),
        Language("Icelandic", u"Íslenska", "is-IS", {"is"}),
        Language("Italian", u"Italiano", "it-IT", {"it"}),
        Language("Japanese", u"日本語", "ja-JP", {"jp"}),
        Language("Javanese", u"Basa Jawa", "jv-ID", {"jv"}),
        Language("Georgian", u"ქართული", "ka-GE", {}),
        Language("Kazakh", u"Қазақ тілі", "kk-KZ", {}),
        Language("Kannada", u"ಕನ್ನಡ", "kn-IN", {}),
        Language("Korean", u"한국어", "ko-KR", {"ko"}),
        Language("Konkani", u"कोंकणी", "kok-IN", {}),
        Language("Kyrgyz", u"Кыргызча", "ky-KG", {}),
        Language("Latin", u"Latina", "la", {}),
        Language("Lithuanian", u"Lietuvių", "lt-LT", {}),
        Language("Latvian", u"Latviešu", "lv-LV", {}),
        Language("Malayalam", u"മലയാളം", "ml-IN", {"ml"}),
        Language("Maori", u"Te Reo Māori", "mi-NZ", {}),
        Language("Macedonian", u"Македонски", "mk-MK", {}),
        Language("Mongolian", u"Монгол", "mn-MN", {}),
        Language("Marathi", u"मराठी", "mr-IN", {"mr"}),
        Language("Malay", u"Bahasa Melayu", "ms-MY", {}),
        Language("Maltese", u"Malti", "mt-MT", {}),
        Language("Norwegian", u"Norsk", "nb-NO", {"no"}),
        Language("Dutch", u"Nederlands", "nl-NL", {"nl"}),
        Language("Northern Sotho", u"Sesotho sa Leboa", "ns-ZA", {}),
        Language("Punjabi", u"ਪੰਜਾਬੀ", "pa-IN", {}),
        Language("Polish", u"Polski", "pl-PL", {"pl"}),
        Language("Pashto", u"پښتو", "ps-AR", {}),
        Language("Portuguese (Brazilian)", u"Português (Brasil)", "pt-BR", {"br"}),
        Language("Portuguese", u"Português", "pt-PT", {"pt"}),
        Language("Romanian", u"Română", "ro-RO", {"ro"}),
        Language("Russian", u"Русский", "ru-RU", {"ru"}),
        Language("Sanskrit", u"संस्कृतम्", "sa-IN", {}),
        Language("Slovak", u"Slovenčina", "sk-SK", {"sk"}),
        Language("Slovenian", u"Slovenščina", "sl-SI", {}),
        Language("Albanian", u"Shqip", "sq-AL", {}),
        Language("Serbian", u"Српски", "sr-SP", {"sb"}),
        Language("Swedish", u"Svenska", "sv-SE", {"sv"}),
        Language("Kiswahili", u"Kiswahili", "sw-KE", {}),
        Language("Tamil", u"தமிழ்", "ta-IN", {"ta_IN"}),
        Language("Telugu", u"తెలుగు", "te-IN", {"te"}),
        Language("Thai", u"ไทย", "th-TH", {"th"}),
        Language("Tagalog", u"Filipino", "tl-PH", {}),
        Language("Setswana", u"Setswana", "tn-ZA", {}),
        Language("Turkish", u"Türkçe", "tr-TR", {"tr"}),
        Language("Tatar", u"Татарча", "tt-RU", {}),
        Language("Ukrainian", u"Українська", "uk-UA", {"uk"}),
        Language("Urdu", u"اُردو", "ur-PK", {"ur_PK"}),
        Language("Uzbek", u"Oʻzbekcha", "uz-UZ", {}),
        Language("Vietnamese", u"Tiếng Việt", "vi-VN", {"vi"}),
        Language("isiXhosa", u"isiXhosa", "xh-ZA", {}),
        Language("Chinese (Simplified)", u"简体中文", "zh-Hans", {"zh_Hans", "zh", "cn"}),
        Language("Chinese (Traditional)", u"繁體中文", "zh-Hant", {"zh_Hant"}),
        Language("isiZulu", u"isiZulu", "zu-ZA", {}),
        Language("Neutral", u"Neutral", "en-ZZ", {"*"}),
    };
    return table;
}

std::size_t toTableIndex(NivLanguage language)
{
    const auto index = static_cast<std::size_t>(toUnderlying(language));
    if (index >= languageCount) {
        throwUnrecognisedConversion("NivLanguage", static_cast<std::int64_t>(index));
    }
    return index;
}

NivLanguage fromTableIndex(std::size_t index)
{
    if (index > unknownIndex) {
        throw std::logic_error(fmt::format("Unrecognised NivLanguage, {}, to enumeration mapping.", index));
    }
    return static_cast<NivLanguage>(index);
}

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
        for (const std::string& legacyCode : table[index].legacyCodes()) {
            if (equalsIgnoreCase(legacyCode, code)) {
                return fromTableIndex(index);
            }
        }
    }
    throw UnknownLanguageError("The language code '" + code + "' is not known.");
}

Optional<NivLanguage> fromLanguageName(const std::string& name)
{
    const LanguageTable& table = languageTable();
    for (std::size_t index = 0; index < table.size(); ++index) {
        if (!equalsIgnoreCase(table[index].englishName(), name)) {
            continue;
        }
        const NivLanguage language = fromTableIndex(index);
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
