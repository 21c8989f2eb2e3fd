#pragma once

// The language the user interface is shown in, and the parts of a locale that the language
// choice reads from it: its ISO 639 language, its ISO 3166 region and the ISO 15924 scripts it
// is written in. Each query on a locale answers its text or the error code of its failure, so
// that the caller decides what a failure means.
//
// Here the user interface language is the messages locale of the process, as gettext chooses
// it: the first entry of $LANGUAGE, unless the locale is "C" or "POSIX"; else the first set
// of $LC_ALL, $LC_MESSAGES, $LANG; else the locale the process itself set. Locale texts are the
// POSIX form "language[_REGION][.codeset][@modifier]"; "-" separates too, and a four-letter part
// names the script ("zh_Hant_TW"). A region or script that the text leaves out is the one the
// language most likely has ("es" is written in Spain, "zh_TW" in Traditional Han).

#include <cstdint>
#include <string>

namespace platform::system_language {

// Error codes of a query, errno values.
inline constexpr std::int32_t errorNone = 0;
// The locale names no language: empty, "C", "POSIX" or not of the locale form.
inline constexpr std::int32_t errorNoLanguage = 22; // EINVAL
// The locale names a language but the part asked for is neither in it nor known for it.
inline constexpr std::int32_t errorUnknownPart = 61; // ENODATA

struct LocaleAnswer {
    std::int32_t errorCode = errorNone;
    // Only when errorCode is errorNone.
    std::string text;

    [[nodiscard]] bool succeeded() const noexcept { return errorCode == errorNone; }
    friend bool operator==(const LocaleAnswer&, const LocaleAnswer&) = default;
};

class LanguageSource {
public:
    virtual ~LanguageSource() = default;

    // The locale text of the user interface language; empty when the process has none.
    [[nodiscard]] virtual std::string userInterfaceLocale() const = 0;
    // Lower case, such as "es".
    [[nodiscard]] virtual LocaleAnswer languageName(const std::string& locale) const = 0;
    // Upper case, such as "AR".
    [[nodiscard]] virtual LocaleAnswer regionName(const std::string& locale) const = 0;
    // Each script followed by ";", such as "Hant;".
    [[nodiscard]] virtual LocaleAnswer scripts(const std::string& locale) const = 0;
};

// Reads the environment and the process locale on every call; any thread may use it.
class ProcessLanguageSource : public LanguageSource {
public:
    [[nodiscard]] std::string userInterfaceLocale() const override;
    [[nodiscard]] LocaleAnswer languageName(const std::string& locale) const override;
    [[nodiscard]] LocaleAnswer regionName(const std::string& locale) const override;
    [[nodiscard]] LocaleAnswer scripts(const std::string& locale) const override;
};

// The process's source: the process locale unless a replacement is in force. Not guarded: a
// replacement is put in place by a test before it starts any thread.
[[nodiscard]] const LanguageSource& languageSource();

// Puts another source in place for its life and restores the previous one afterwards.
class ReplacedLanguageSource {
public:
    explicit ReplacedLanguageSource(const LanguageSource& replacement);
    ~ReplacedLanguageSource();
    ReplacedLanguageSource(const ReplacedLanguageSource&) = delete;
    ReplacedLanguageSource& operator=(const ReplacedLanguageSource&) = delete;

private:
    const LanguageSource* m_previous;
};

} // namespace platform::system_language
