#pragma once

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QMetaType>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::fundamentals::language {

// One language the system knows. The code is the form in which a language is stored and sent;
// the legacy codes are older forms that are still accepted.
class Language {
public:
    Language() = default;
    Language(std::string englishName, std::u16string nativeName, std::string code, std::vector<std::string> legacyCodes)
        : m_englishName(std::move(englishName))
        , m_nativeName(std::move(nativeName))
        , m_code(std::move(code))
        , m_legacyCodes(std::move(legacyCodes))
    {
    }

    [[nodiscard]] const std::string& englishName() const noexcept { return m_englishName; }
    [[nodiscard]] const std::u16string& nativeName() const noexcept { return m_nativeName; }
    [[nodiscard]] const std::string& code() const noexcept { return m_code; }
    [[nodiscard]] const std::vector<std::string>& legacyCodes() const noexcept { return m_legacyCodes; }

private:
    std::string m_englishName;
    std::u16string m_nativeName;
    std::string m_code;
    std::vector<std::string> m_legacyCodes;
};

// A row of the language table, each number its row's index; Unknown has no row. The number
// stays inside the program: a language leaves it as its row's code.
enum class NivLanguage : std::uint8_t {
    Afrikaans = 0,
    Arabic = 1,
    Azeri = 2,
    Belarusian = 3,
    Bengali = 4,
    Bulgarian = 5,
    Bosnian = 6,
    Catalan = 7,
    Czech = 8,
    Welsh = 9,
    Danish = 10,
    German = 11,
    Divehi = 12,
    Greek = 13,
    BritishEnglish = 14,
    English = 15,
    Spanish = 16,
    LatinAmericanSpanish = 17,
    Estonian = 18,
    Basque = 19,
    Persian = 20,
    Finnish = 21,
    Faroese = 22,
    French = 23,
    Galician = 24,
    Gujarati = 25,
    Hebrew = 26,
    Hindi = 27,
    Croatian = 28,
    Hungarian = 29,
    Armenian = 30,
    Indonesian = 31,
    Icelandic = 32,
    Italian = 33,
    Japanese = 34,
    Javanese = 35,
    Georgian = 36,
    Kazakh = 37,
    Kannada = 38,
    Korean = 39,
    Konkani = 40,
    Kyrgyz = 41,
    Latin = 42,
    Lithuanian = 43,
    Latvian = 44,
    Malayalam = 45,
    Maori = 46,
    Macedonian = 47,
    Mongolian = 48,
    Marathi = 49,
    Malay = 50,
    Maltese = 51,
    Norwegian = 52,
    Dutch = 53,
    NorthernSotho = 54,
    Punjabi = 55,
    Polish = 56,
    Pashto = 57,
    PortugueseBrazilian = 58,
    Portuguese = 59,
    Romanian = 60,
    Russian = 61,
    Sanskrit = 62,
    Slovak = 63,
    Slovenian = 64,
    Albanian = 65,
    Serbian = 66,
    Swedish = 67,
    Kiswahili = 68,
    Tamil = 69,
    Telugu = 70,
    Thai = 71,
    Tagalog = 72,
    Setswana = 73,
    Turkish = 74,
    Tatar = 75,
    Ukrainian = 76,
    Urdu = 77,
    Uzbek = 78,
    Vietnamese = 79,
    IsiXhosa = 80,
    ChineseSimplified = 81,
    ChineseTraditional = 82,
    IsiZulu = 83,
    Neutral = 84,
    Unknown = 85,
};

inline constexpr std::size_t languageCount = static_cast<std::size_t>(NivLanguage::Unknown);

using LanguageTable = std::array<Language, languageCount>;

// Built on the first call, never changed afterwards; any thread may read it.
[[nodiscard]] const LanguageTable& languageTable();

// The row of a language. Throws std::logic_error for Unknown and for numbers outside the
// enumeration, so that Unknown never indexes the table.
[[nodiscard]] std::size_t toTableIndex(NivLanguage language);
// Throws std::logic_error for an index above Unknown's.
[[nodiscard]] NivLanguage fromTableIndex(std::size_t index);

// The table's codes first, then the legacy codes, ignoring case. Throws UnknownLanguageError.
[[nodiscard]] NivLanguage fromLanguageCode(const std::string& code);

// By English name, ignoring case. Empty, with an error line, for a name outside the table and for
// the neutral row, which is no language a user can choose. Never throws.
[[nodiscard]] Optional<NivLanguage> fromLanguageName(const std::string& name);

} // namespace zel::fundamentals::language

namespace zel::fundamentals {

// Written as its number.
template <>
inline constexpr bool isStrongEnumeration<language::NivLanguage> = true;

} // namespace zel::fundamentals

Q_DECLARE_METATYPE(zel::fundamentals::language::Language)
