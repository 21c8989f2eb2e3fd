/*
 * Finds out which language fits the user, from the operating system or from the Steam client. The
 * first path reduces the system locale to a short key and looks it up in a table; the second takes
 * Steam's language name from the registry, translates it where a table lists it and then matches
 * it by English name. Both give an empty result when nothing fits or a lookup fails. A separate
 * check tells whether a language is one the launcher's page is shown in.
 */
#include "zel/environment/LanguageDetection.h"

#include "zel/logging/Logging.h"
#include "zel/operating_system/WindowsRegistry.h"

#include "platform/system_language/LanguageSource.h"

#include <QtCore/QString>

#include <Poco/Exception.h>

#include <fmt/format.h>

#include <array>
#include <exception>
#include <map>
#include <string>
#include <unordered_map>

namespace zel::environment {
namespace {

using fundamentals::Optional;
using fundamentals::language::NivLanguage;
using platform::system_language::LanguageSource;
using platform::system_language::LocaleAnswer;

// The languages the launcher's page is shown in, in the order they are searched.
constexpr std::array<NivLanguage, 18> launcherLanguages{
    NivLanguage::Arabic,
    NivLanguage::ChineseSimplified,
    NivLanguage::ChineseTraditional,
    NivLanguage::Czech,
    NivLanguage::English,
    NivLanguage::French,
    NivLanguage::German,
    NivLanguage::Hungarian,
    NivLanguage::Italian,
    NivLanguage::Japanese,
    NivLanguage::Korean,
    NivLanguage::LatinAmericanSpanish,
    NivLanguage::Polish,
    NivLanguage::PortugueseBrazilian,
    NivLanguage::Russian,
    NivLanguage::Spanish,
    NivLanguage::Thai,
    NivLanguage::Turkish,
};

// What the normalisation of a locale can give, to the launcher language it stands for.
const std::unordered_map<std::string, NivLanguage>& normalisedLocales()
{
    // Spanish, Portuguese and Chinese stand here only with a region or script, so "es", "pt" or
    // "zh" alone finds nothing.
    static const std::unordered_map<std::string, NivLanguage> locales{
        {"ar", NivLanguage::Arabic},
        {"en", NivLanguage::English},
        {"fr", NivLanguage::French},
        {"it", NivLanguage::Italian},
        {"de", NivLanguage::German},
        {"es-ES", NivLanguage::Spanish},
        {"cs", NivLanguage::Czech},
        {"hu", NivLanguage::Hungarian},
        {"ja", NivLanguage::Japanese},
        {"ko", NivLanguage::Korean},
        {"pl", NivLanguage::Polish},
        {"ru", NivLanguage::Russian},
        {"th", NivLanguage::Thai},
        {"zh-Hans", NivLanguage::ChineseSimplified},
        {"es-MX", NivLanguage::LatinAmericanSpanish},
        {"zh-Hant", NivLanguage::ChineseTraditional},
        {"tr", NivLanguage::Turkish},
        {"pt-BR", NivLanguage::PortugueseBrazilian},
    };
    return locales;
}

// Steam's names of the languages whose English names it does not use.
const std::map<std::string, std::string>& steamLanguageNames()
{
    static const std::map<std::string, std::string> names{
        {"schinese", "Chinese (Simplified)"},
        {"tchinese", "Chinese (Traditional)"},
        {"latam", "Latin American Spanish"},
        {"koreana", "Korean"},
        {"brazilian", "Portuguese (Brazilian)"},
    };
    return names;
}

constexpr const char* steamKey = "HKEY_CURRENT_USER\\SOFTWARE\\Valve\\Steam";
constexpr const char* steamLanguageValue = "Language";

const std::string& codeOf(NivLanguage language)
{
    return fundamentals::language::languageTable()[fundamentals::language::toTableIndex(language)].code();
}

Optional<std::string> regionOf(const LanguageSource& source, const std::string& locale)
{
    const LocaleAnswer region = source.regionName(locale);
    // A failed lookup gives an empty result instead of a guess, and both callers pass that on, so
    // the detection ends without a language.
    if (!region.succeeded()) {
        logging::logError("Could not retrieve region from language ID '{}'. Code: {}", locale, region.errorCode);
        return {};
    }
    logging::logInformation("The locale's region is '{}'.", region.text);
    return region.text;
}

Optional<std::string> normaliseSpanish(const LanguageSource& source, const std::string& locale)
{
    logging::logDebug("Handling Spanish locale.");
    const Optional<std::string> region = regionOf(source, locale);
    if (!region.hasValue()) {
        return {};
    }
    if (region.value() == "ES") {
        logging::logDebug("The locale region is 'ES'.");
        return std::string("es-ES");
    }
    logging::logDebug("The locale region is not 'ES'.");
    // Every region but Spain falls here: "es-AR" and "es-US" both become "es-MX", the key of Latin
    // American Spanish.
    return std::string("es-MX");
}

// Brazilian Portuguese is a launcher language, Portuguese of other regions is not.
Optional<std::string> normalisePortuguese(const LanguageSource& source, const std::string& locale)
{
    logging::logDebug("Handling Portuguese locale.");
    const Optional<std::string> region = regionOf(source, locale);
    if (!region.hasValue()) {
        return {};
    }
    if (region.value() == "BR") {
        logging::logDebug("The locale region is 'BR'.");
        return std::string("pt-BR");
    }
    logging::logDebug("The locale region is not 'BR'.");
    // This key has no entry in the locale table, so "pt-PT" ends as no matching language rather
    // than as Brazilian Portuguese.
    return std::string("pt");
}

Optional<std::string> normaliseChinese(const LanguageSource& source, const std::string& locale)
{
    logging::logDebug("Handling Chinese locale.");
    const LocaleAnswer scripts = source.scripts(locale);
    if (!scripts.succeeded()) {
        logging::logError("Could not retrieve scripts for language ID '{}'. Code: {}", locale, scripts.errorCode);
        return {};
    }
    logging::logDebug("The locale scripts are '{}'.", scripts.text);
    // Searches within the text instead of comparing it whole, so traditional Chinese is chosen
    // even when other scripts are named beside it.
    if (scripts.text.find("Hant") != std::string::npos) {
        logging::logDebug("The locale scripts contain 'Hant'.");
        return std::string("zh-Hant");
    }
    logging::logDebug("The locale scripts do not contain 'Hant'.");
    // Simplified is the fallback, also for an answer that names neither script.
    return std::string("zh-Hans");
}

// The key of the normalised-locale table that the locale stands for, or empty.
Optional<std::string> normalisedLocale(const LanguageSource& source, const std::string& locale)
{
    // The language is asked for first; a region or script lookup follows only for the three
    // languages whose variants matter, so a failure there cannot affect a locale such as "de-DE".
    const LocaleAnswer language = source.languageName(locale);
    if (!language.succeeded()) {
        logging::logError("Could not retrieve language from language ID '{}'. Code: {}", locale, language.errorCode);
        return {};
    }
    logging::logInformation("The locale's language is '{}'.", language.text);
    if (language.text == "es") {
        return normaliseSpanish(source, locale);
    }
    if (language.text == "zh") {
        return normaliseChinese(source, locale);
    }
    if (language.text == "pt") {
        return normalisePortuguese(source, locale);
    }
    logging::logDebug("Language '{}' requires no special processing.", language.text);
    // Not checked against the table here: "de" will be found, while "nl" passes too and is turned
    // away by the caller's lookup.
    return language.text;
}

// Throws Poco::NotFoundException when the key or the value is missing or the registry cannot be read.
std::string readSteamLanguage()
{
    const operating_system::WindowsRegistry registry(QString::fromLatin1(steamKey));
    const QString valueName = QString::fromLatin1(steamLanguageValue);
    // The value is read only after the status and its presence are checked, so a missing entry is
    // reported instead of being taken for an empty text.
    if (registry.status() != QSettings::NoError || !registry.contains(valueName)) {
        // What a registry key without the value throws. No stack trace: a machine without Steam is
        // no fault, and symbolising one would hold up the launcher's start.
        throw Poco::NotFoundException(
            fmt::format("Cannot read the registry value '{}' of the key '{}'.", steamLanguageValue, steamKey));
    }
    return registry.value(valueName).toString().toStdString();
}

} // namespace

Optional<NivLanguage> operatingSystemLanguage()
{
    logging::logInformation("Retrieving operating system language.");
    const LanguageSource& source = platform::system_language::languageSource();
    const Optional<std::string> locale = normalisedLocale(source, source.userInterfaceLocale());
    if (!locale.hasValue()) {
        return {};
    }
    const auto& locales = normalisedLocales();
    const auto found = locales.find(locale.value());
    if (found == locales.end()) {
        logging::logNotice("Normalized locale '{}' has no matching language.", locale.value());
        return {};
    }
    logging::logInformation("Normalized locale '{}' matches language '{}'.", locale.value(), codeOf(found->second));
    return found->second;
}

Optional<NivLanguage> steamClientLanguage()
{
    // The whole lookup sits in the try block, so a machine without Steam gives a warning and an
    // empty result, and the caller needs no handler for it.
    try {
        const std::string steamLanguage = readSteamLanguage();
        logging::logInformation("Detected Steam language '{}'.", steamLanguage);

        const auto& names = steamLanguageNames();
        const auto named = names.find(steamLanguage);
        // "schinese" becomes "Chinese (Simplified)", while "german" has no entry and goes on
        // unchanged. Both branches name strings that outlive this use, so the reference stays
        // valid without a copy.
        const std::string& englishName = named != names.end() ? named->second : steamLanguage;
        const Optional<NivLanguage> language = fundamentals::language::fromLanguageName(englishName);

        // Serves only the log line; for an unmatched name the returned result is still empty.
        const std::string found = language.hasValue()
            ? fundamentals::language::languageTable()[fundamentals::language::toTableIndex(language.value())]
                  .englishName()
            : std::string("<unsupported>");
        logging::logDebug("Mapped Steam language '{}' to '{}'.", steamLanguage, found);
        return language;
    } catch (const std::exception& error) {
        // Poco's exceptions derive from std::exception, so the one thrown for a missing registry
        // value ends here too.
        logging::logWarning("Failed to detect Steam language: {}.", error.what());
        return {};
    }
}

// Gives back the same language when the launcher's list holds it, otherwise an empty result; a
// caller can so filter out a language that the page is not shown in.
Optional<NivLanguage> findLanguageCode(NivLanguage language) noexcept
{
    for (const NivLanguage launcherLanguage : launcherLanguages) {
        if (launcherLanguage == language) {
            return language;
        }
    }
    return {};
}

} // namespace zel::environment
