/*
 * Serves a settable interface locale and three independent tables for language names, region names
 * and scripts, all read through one shared lookup. Setting one table leaves the others without an
 * answer for that locale, so a test fills each one its code queries.
 */
#pragma once

#include "platform/system_language/LanguageSource.h"

#include <map>
#include <string>
#include <utility>

namespace platform::system_language {

// Answers what a test sets, per locale text; a query on a locale without an answer fails as a
// locale without a language does.
class FakeLanguageSource : public LanguageSource {
public:
    // Not tied to the tables: the locale is an empty text until set, and setting it adds no
    // answers.
    void setUserInterfaceLocale(std::string locale) { m_locale = std::move(locale); }
    void setLanguageName(const std::string& locale, LocaleAnswer answer) { m_languages[locale] = std::move(answer); }
    void setRegionName(const std::string& locale, LocaleAnswer answer) { m_regions[locale] = std::move(answer); }
    void setScripts(const std::string& locale, LocaleAnswer answer) { m_scripts[locale] = std::move(answer); }

    [[nodiscard]] std::string userInterfaceLocale() const override { return m_locale; }
    [[nodiscard]] LocaleAnswer languageName(const std::string& locale) const override
    {
        return find(m_languages, locale);
    }
    [[nodiscard]] LocaleAnswer regionName(const std::string& locale) const override { return find(m_regions, locale); }
    [[nodiscard]] LocaleAnswer scripts(const std::string& locale) const override { return find(m_scripts, locale); }

private:
    static LocaleAnswer find(const std::map<std::string, LocaleAnswer>& answers, const std::string& locale)
    {
        // The text must match exactly: an answer set for "de-DE" is not found for "de" or "de-de".
        const auto found = answers.find(locale);
        return found == answers.end() ? LocaleAnswer{errorNoLanguage, {}} : found->second;
    }

    std::string m_locale;
    std::map<std::string, LocaleAnswer> m_languages;
    std::map<std::string, LocaleAnswer> m_regions;
    std::map<std::string, LocaleAnswer> m_scripts;
};

} // namespace platform::system_language
