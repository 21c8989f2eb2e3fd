/*
 * Parses KeyValues text into a tree of KeyValuesObject by recursive descent. parseKeyValues makes
 * a Parser for one call, and parseRoot reads the root's name and opening brace, then hands over to
 * parseBody, which calls itself for each nested object. The methods share one offset into the text
 * that moves forward as characters are consumed, so they must run in the order of the grammar.
 * Malformed input ends in fail, which throws with the current offset, so no partly filled tree
 * reaches the caller.
 */
#include "zel/steam_handling/KeyValues.h"

#include "zel/error_handling/TracedError.h"

#include <fmt/format.h>

#include <unordered_map>

namespace zel::steam_handling {

// A linear search in text order. The pointer leads into this object's own attributes, so it lasts
// only until they change or the object is destroyed.
const std::string* KeyValuesObject::attribute(std::string_view key) const noexcept
{
    for (const auto& [attributeKey, value] : attributes) {
        if (attributeKey == key) {
            return &value;
        }
    }
    return nullptr;
}

namespace {

// Holds a view of the text and a reference to the limits, not copies, so both must outlive it.
// parseKeyValues meets this by using the parser within a single expression, which also keeps a
// defaulted limits argument alive.
class Parser {
public:
    Parser(std::string_view text, const KeyValuesLimits& limits)
        : m_text(text)
        , m_limits(limits)
    {
    }

    KeyValuesObject parseRoot()
    {
        // Checked before any character is read; a text of exactly the maximum size still passes.
        if (m_text.size() > m_limits.maximumSize) {
            throw error_handling::TracedError(
                fmt::format("The KeyValues text of {} bytes is longer than the {} bytes allowed.", m_text.size(),
                    m_limits.maximumSize));
        }
        KeyValuesObject root;
        skipSpace();
        if (atEnd()) {
            return root;
        }
        root.name = readToken("the root object's name");
        skipConditional();
        expect('{');
        parseBody(root, 1);
        // Only white space and comments may follow the closing brace. A second root object is
        // refused, not ignored.
        skipSpace();
        if (!atEnd()) {
            fail("text after the root object");
        }
        return root;
    }

private:
    [[nodiscard]] bool atEnd() const noexcept { return m_position >= m_text.size(); }

    // Reports the offset as it stands at the call, so callers leave the position at the offending
    // character.
    [[noreturn]] void fail(std::string_view what) const
    {
        throw error_handling::TracedError(
            fmt::format("The KeyValues text is malformed at offset {}: {}.", m_position, what));
    }

    void skipSpace()
    {
        while (!atEnd()) {
            const char current = m_text[m_position];
            if (current == ' ' || current == '\t' || current == '\r' || current == '\n' || current == '\f'
                || current == '\v') {
                // A line comment runs through its newline, or to the end of the text when the last
                // line has none. A lone slash is no comment: it ends the skipping and is left for
                // the token reader.
                ++m_position;
            } else if (current == '/' && m_position + 1 < m_text.size() && m_text[m_position + 1] == '/') {
                const auto lineEnd = m_text.find('\n', m_position);
                m_position = lineEnd == std::string_view::npos ? m_text.size() : lineEnd + 1;
            } else {
                return;
            }
        }
    }

    // Skips leading space itself and consumes the character only when it matches; otherwise the
    // offset in the error points at what was found instead.
    void expect(char wanted)
    {
        skipSpace();
        if (atEnd() || m_text[m_position] != wanted) {
            fail(fmt::format("'{}' expected", wanted));
        }
        ++m_position;
    }

    // A platform condition such as [$WIN32] after a key or value; it is read and not judged.
    void skipConditional()
    {
        skipSpace();
        if (atEnd() || m_text[m_position] != '[') {
            return;
        }
        // The search is not limited to the current line: everything up to the next closing bracket
        // belongs to the condition.
        const auto close = m_text.find(']', m_position);
        if (close == std::string_view::npos) {
            fail("unterminated condition");
        }
        m_position = close + 1;
    }

    std::string readToken(std::string_view what)
    {
        skipSpace();
        if (atEnd()) {
            fail(fmt::format("end of text where {} was expected", what));
        }
        // A quoted text may be empty and may hold spaces, braces and brackets; an unquoted one
        // ends at the first of these.
        if (m_text[m_position] == '"') {
            return readQuoted();
        }
        const std::size_t start = m_position;
        // Slashes do not end an unquoted token, because comments are recognised only where space
        // is skipped: a//b is one token, while a //b is the token a and a comment.
        while (!atEnd()) {
            const char current = m_text[m_position];
            if (current == ' ' || current == '\t' || current == '\r' || current == '\n' || current == '\f'
                || current == '\v' || current == '{' || current == '}' || current == '"' || current == '[') {
                break;
            }
            ++m_position;
        }
        // Nothing was consumed, so a brace or bracket stands where a token must begin, as in a key
        // followed directly by a closing brace. Without this check an empty token would be
        // returned.
        if (m_position == start) {
            fail(fmt::format("'{}' where {} was expected", m_text[m_position], what));
        }
        return std::string(m_text.substr(start, m_position - start));
    }

    // Expects the position on the opening quote and leaves it just behind the closing one. The
    // text "C:\\Games" gives C:\Games, and "a\qb" keeps its backslash.
    std::string readQuoted()
    {
        const std::size_t opening = m_position;
        ++m_position;
        std::string value;
        while (!atEnd()) {
            const char current = m_text[m_position++];
            if (current == '"') {
                return value;
            }
            if (current != '\\') {
                value.push_back(current);
                continue;
            }
            // The text ends right after a backslash, so there is no character to unescape; this
            // leaves the loop for the unterminated error.
            if (atEnd()) {
                break;
            }
            const char escaped = m_text[m_position++];
            switch (escaped) {
            case 'n':
                value.push_back('\n');
                break;
            case 't':
                value.push_back('\t');
                break;
            case '\\':
            case '"':
                value.push_back(escaped);
                break;
            default:
                // Not an escape: both characters stand.
                value.push_back('\\');
                value.push_back(escaped);
                break;
            }
        }
        // Goes back to the opening quote, so that the error names where the unclosed text began
        // and not the end of the whole text.
        m_position = opening;
        fail("unterminated quoted text");
    }

    // Reads keys and values until the closing brace, which it consumes; the caller has consumed
    // the opening one. The depth check comes before any reading, so recursion is bounded: with a
    // maximum of 32, the root is level 1 and an object at level 33 throws.
    void parseBody(KeyValuesObject& object, int depth)
    {
        if (depth > m_limits.maximumDepth) {
            fail(fmt::format("nesting deeper than {} levels", m_limits.maximumDepth));
        }
        // Key to its place in the attributes: a search through them per key is quadratic in a
        // large file.
        std::unordered_map<std::string, std::size_t> attributeIndex;
        for (;;) {
            skipSpace();
            if (atEnd()) {
                fail(fmt::format("end of text inside the object '{}'", object.name));
            }
            if (m_text[m_position] == '}') {
                ++m_position;
                return;
            }
            std::string key = readToken("a key");
            skipConditional();
            skipSpace();
            if (atEnd()) {
                fail(fmt::format("end of text after the key '{}'", key));
            }
            // What follows the key decides its kind: an opening brace starts a child object,
            // anything else must be a value. Children of the same name are all kept, unlike
            // repeated attributes.
            if (m_text[m_position] == '{') {
                ++m_position;
                KeyValuesObject child;
                child.name = std::move(key);
                parseBody(child, depth + 1);
                object.children.push_back(std::move(child));
                continue;
            }
            std::string value = readToken(fmt::format("the value of '{}'", key));
            skipConditional();
            // The key is copied into the index, so it can still be moved into the attributes
            // below. For a=1, b=2, a=3 the index holds a at 0 and b at 1; the third pair finds a
            // and overwrites place 0, giving a=3, b=2 in the first order.
            const auto [existing, added] = attributeIndex.try_emplace(key, object.attributes.size());
            if (added) {
                object.attributes.emplace_back(std::move(key), std::move(value));
            } else {
                object.attributes[existing->second].second = std::move(value);
            }
        }
    }

    std::string_view m_text;
    const KeyValuesLimits& m_limits;
    std::size_t m_position = 0;
};

} // namespace

KeyValuesObject parseKeyValues(std::string_view text, const KeyValuesLimits& limits)
{
    return Parser(text, limits).parseRoot();
}

} // namespace zel::steam_handling
