/*
 * Picks the user interface locale from the environment and splits locale texts into language,
 * region and script. The three queries on a locale all go through parse, which normalises what the
 * text states; regionName and scripts turn to Qt's locale data through likely only for a part the
 * text leaves out. Callers reach the source through languageSource, which reads a file-wide
 * pointer that ReplacedLanguageSource sets and restores.
 */
#include "platform/system_language/LanguageSource.h"

#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <algorithm>
#include <array>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::system_language {
namespace {

// Not owned; null means that the process's own source is in force.
const LanguageSource* replacement = nullptr;

// A variable set to the empty text counts as unset, so LC_ALL="" lets the search go on to the next
// name. The value is copied because a later change of the environment may invalidate getenv's
// pointer.
std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

// gettext ignores $LANGUAGE under these: the program then speaks no language of its own.
bool isCLocale(std::string_view locale)
{
    return locale == "C" || locale == "POSIX" || locale.starts_with("C.");
}

bool isLetters(std::string_view text)
{
    // all_of holds for an empty range, hence the separate check. The cast matters because isalpha
    // is undefined for negative char values, which bytes of UTF-8 text can be.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0;
    });
}

bool isDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return text;
}

std::string uppered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return text;
}

// "hant" -> "Hant", as ISO 15924 writes script codes.
std::string titled(const std::string& text)
{
    std::string result = lowered(text);
    // Needs a non-empty text; parse passes only four-letter parts.
    result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[0])));
    return result;
}

// The glibc modifiers that name a script.
std::string scriptOfModifier(const std::string& modifier)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> modifiers{{
        {"latin", "Latn"},
        {"cyrillic", "Cyrl"},
        {"devanagari", "Deva"},
    }};
    const std::string name = lowered(modifier);
    for (const auto& [known, script] : modifiers) {
        if (name == known) {
            return std::string(script);
        }
    }
    return {};
}

struct LocaleParts {
    std::string language;
    std::string script;
    std::string region;
};

// Empty when the text names no language.
std::optional<LocaleParts> parse(const std::string& locale)
{
    if (isCLocale(locale)) {
        return std::nullopt;
    }
    std::string body = locale;
    std::string modifier;
    // The modifier is taken off before the codeset because it follows it: "sr_RS.UTF-8@latin"
    // gives "latin" and then "sr_RS". Cutting at the dot first would lose the modifier.
    if (const auto at = body.find('@'); at != std::string::npos) {
        modifier = body.substr(at + 1);
        body.erase(at);
    }
    if (const auto dot = body.find('.'); dot != std::string::npos) {
        body.erase(dot);
    }

    std::vector<std::string> pieces;
    std::string piece;
    // The added separator flushes the last piece, so "zh_Hant_TW" gives "zh", "Hant" and "TW". It
    // also ensures at least one piece, which makes pieces[0] below valid even for an empty text.
    for (const char character : body + '_') {
        if (character == '_' || character == '-') {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(character);
        }
    }
    if (pieces[0].size() < 2 || pieces[0].size() > 3 || !isLetters(pieces[0])) {
        return std::nullopt;
    }

    // The modifier's script is only a starting value; a four-letter part in the text replaces it.
    LocaleParts parts{lowered(pieces[0]), scriptOfModifier(modifier), {}};
    for (std::size_t index = 1; index < pieces.size(); ++index) {
        const std::string& part = pieces[index];
        if (part.size() == 4 && isLetters(part)) {
            parts.script = titled(part);
        } else if ((part.size() == 2 && isLetters(part)) || (part.size() == 3 && isDigits(part))) {
            // The first region wins. Three digits count as one too, so "es_419" has the region
            // "419".
            if (parts.region.empty()) {
                parts.region = uppered(part);
            }
        }
        // Anything else is a variant, which changes neither the language nor the region.
    }
    return parts;
}

// The parts completed by the likely script and region of what is given; empty when Qt's locale
// data does not know the language.
std::optional<LocaleParts> likely(const LocaleParts& given)
{
    // Joins only the parts that are present, in the order language, script, region: "zh" with the
    // region "TW" becomes "zh_TW".
    QString name = QString::fromStdString(given.language);
    for (const std::string* part : {&given.script, &given.region}) {
        if (!part->empty()) {
            name += QLatin1Char('_') + QString::fromStdString(*part);
        }
    }
    const QLocale locale(name);
    // QLocale falls back to the C locale for a name it cannot resolve; without this check that
    // fallback would be taken for an answer.
    if (locale.language() == QLocale::C) {
        return std::nullopt;
    }
    // The most specific tag, "language-Script-REGION", comes last.
    const QStringList tags = locale.uiLanguages();
    for (auto tag = tags.crbegin(); tag != tags.crend(); ++tag) {
        const QStringList pieces = tag->split(QLatin1Char('-'));
        // A shorter tag lacks the script or the region, so only a full one can fill all three
        // fields.
        if (pieces.size() == 3) {
            return LocaleParts{pieces[0].toStdString(), pieces[1].toStdString(), pieces[2].toStdString()};
        }
    }
    return std::nullopt;
}

LocaleAnswer answer(std::string text)
{
    return LocaleAnswer{errorNone, std::move(text)};
}

LocaleAnswer failure(std::int32_t code)
{
    return LocaleAnswer{code, {}};
}

} // namespace

std::string ProcessLanguageSource::userInterfaceLocale() const
{
    std::string messages;
    // The order is the precedence: LC_ALL overrides LC_MESSAGES, which overrides LANG.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = variable(name)) {
            messages = std::move(*value);
            break;
        }
    }
    if (messages.empty()) {
        // A process whose environment names no locale may still have set one itself.
        if (const char* own = std::setlocale(LC_MESSAGES, nullptr); own != nullptr) {
            messages = own;
        }
    }
    // Decided before $LANGUAGE is read: with only LANG=C.UTF-8 and LANGUAGE=de set the answer is
    // "C.UTF-8", which parse then rejects.
    if (isCLocale(messages)) {
        return messages;
    }
    if (const auto list = variable("LANGUAGE")) {
        std::string first;
        // The added colon ends the last entry, and empty entries are skipped, so ":de:fr" gives
        // "de". A list of colons alone falls through to the messages locale.
        for (const char character : *list + ':') {
            if (character != ':') {
                first.push_back(character);
            } else if (!first.empty()) {
                return first;
            }
        }
    }
    return messages;
}

LocaleAnswer ProcessLanguageSource::languageName(const std::string& locale) const
{
    const auto parts = parse(locale);
    return parts ? answer(parts->language) : failure(errorNoLanguage);
}

LocaleAnswer ProcessLanguageSource::regionName(const std::string& locale) const
{
    const auto parts = parse(locale);
    if (!parts) {
        return failure(errorNoLanguage);
    }
    // A stated region is answered without asking Qt, so it works even for a language that Qt does
    // not know.
    if (!parts->region.empty()) {
        return answer(parts->region);
    }
    const auto completed = likely(*parts);
    return completed ? answer(completed->region) : failure(errorUnknownPart);
}

LocaleAnswer ProcessLanguageSource::scripts(const std::string& locale) const
{
    const auto parts = parse(locale);
    if (!parts) {
        return failure(errorNoLanguage);
    }
    // The script may come from the modifier as well: "sr_RS@latin" answers "Latn;".
    if (!parts->script.empty()) {
        return answer(parts->script + ';');
    }
    const auto completed = likely(*parts);
    return completed ? answer(completed->script + ';') : failure(errorUnknownPart);
}

const LanguageSource& languageSource()
{
    static const ProcessLanguageSource process;
    return replacement != nullptr ? *replacement : process;
}

// The previous pointer is saved in the initialiser, before the body overwrites it. The given
// source is not copied and must outlive this object.
ReplacedLanguageSource::ReplacedLanguageSource(const LanguageSource& replacementSource)
    : m_previous(replacement)
{
    replacement = &replacementSource;
}

// Nested replacements must end in reverse order, or an outer one's end would be undone by an inner
// one's restored pointer.
ReplacedLanguageSource::~ReplacedLanguageSource()
{
    replacement = m_previous;
}

} // namespace platform::system_language
