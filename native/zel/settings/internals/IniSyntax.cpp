/*
 * Turns the bytes of an INI settings file into keys and values, and a map of values back into such
 * bytes. Reading goes twice over the text: readIniText finds the section headers and gathers the
 * lines under each key prefix, then readSection cuts those lines at "=", ValueReader decodes the
 * escapes and quotes, and textToVariant or listToVariant gives the result its type. Writing goes
 * the other way from iniText, through variantToText for the type and appendEscapedText for the
 * bytes. The two directions mirror each other, markers, stream versions and escapes alike, so a
 * change to one needs its counterpart in the other.
 */
#include "zel/settings/internals/IniSyntax.h"

#include <QtCore/QDataStream>
#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QStringList>
#include <QtCore/QTextCodec>
#include <QtCore/QVariant>

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace zel::settings::internals {
namespace {

// Each reading step below follows Qt 5.15's own (qsettings.cpp) branch for branch: a file that Qt
// reads one way must be read the same way here, odd bytes included.

constexpr std::uint8_t space = 0x1;
constexpr std::uint8_t special = 0x2;
constexpr const char* hexDigits = "0123456789ABCDEF";

// Gives a byte's class as bits. A line end carries both: the space bit lets it be skipped between
// lines, the special bit stops the scan inside one. A blank or tab has the space bit alone, so it
// never interrupts a scan.
std::uint8_t traitsOf(char character)
{
    switch (character) {
    case '\t':
    case ' ':
        return space;
    case '\n':
    case '\r':
        return space | special;
    case '"':
    case ';':
    case '=':
    case '\\':
        return special;
    default:
        return 0;
    }
}

// Looked up once, on first use, and kept: the codec belongs to Qt, so nothing here deletes it.
QTextCodec* utf8()
{
    static QTextCodec* const codec = QTextCodec::codecForName("UTF-8");
    return codec;
}

// Where a logical line lies in the data it was read from. Both start and equals are offsets into
// the whole data, not into the line; equals stays -1 where the line has no "=" outside quotes.
struct IniLine {
    int start = 0;
    int length = 0;
    int equals = -1;
};

// One logical line from position on: comments and blank lines skipped, a quoted or escaped line end
// kept inside it. False at the end of the data.
bool readIniLine(const QByteArray& data, int& position, IniLine& line)
{
    const int size = static_cast<int>(data.size());
    bool inQuotes = false;
    line.equals = -1;
    int start = position;
    // Line ends have the space bit too, so this skips blank lines and the line end at which the
    // previous call stopped.
    while (start < size && (traitsOf(data.at(start)) & space) != 0) {
        ++start;
    }
    int at = start;
    bool ended = false;
    while (at < size && !ended) {
        while (at < size && (traitsOf(data.at(at)) & special) == 0) {
            ++at;
        }
        if (at == size) {
            break;
        }
        const char character = data.at(at++);
        if (character == '=') {
            // The first "=" outside quotes divides key from value; later ones belong to the value,
            // so "a=b=c" has the key "a" and the value "b=c".
            if (!inQuotes && line.equals == -1) {
                line.equals = at - 1;
            }
        } else if (character == '\n' || character == '\r') {
            if (at == start + 1) {
                ++start;
            } else if (!inQuotes) {
                // The line end is left unread, outside the line's length; the next call skips it
                // as leading space.
                --at;
                ended = true;
            }
        } else if (character == '\\') {
            // The byte after a backslash is consumed unseen, so an escaped quote does not toggle
            // inQuotes and an escaped line end does not end the line. A two-byte line end, in
            // either order, counts as one; otherwise its second byte would end the line.
            if (at < size) {
                const char escaped = data.at(at++);
                if (at < size) {
                    const char next = data.at(at);
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n')) {
                        ++at;
                    }
                }
            }
        } else if (character == '"') {
            inQuotes = !inQuotes;
        } else if (at == start + 1) {
            // A ';' that starts a line comments out the rest of it, and the blanks and line ends
            // after it go with it: the next line starts at its first other byte.
            while (at < size && data.at(at) != '\n' && data.at(at) != '\r') {
                ++at;
            }
            while (at < size && (traitsOf(data.at(at)) & space) != 0) {
                ++at;
            }
            start = at;
        } else if (!inQuotes) {
            // A ";" after other text ends the line but is left unread, so the next call starts on
            // it and drops the comment. For "a=1;note" this call gives "a=1" and the next one
            // skips "note".
            --at;
            ended = true;
        }
    }
    position = at;
    line.start = start;
    line.length = at - start;
    return line.length > 0;
}

// "%XX" and "%UXXXX" escapes decoded, a backslash read as a slash, any other byte as Latin-1.
void appendUnescapedKey(const QByteArray& key, int from, int to, QString& result)
{
    int at = from;
    while (at < to) {
        int character = static_cast<unsigned char>(key.at(at));
        if (character == '\\') {
            result += QLatin1Char('/');
            ++at;
            continue;
        }
        // A "%" in the last place has nothing after it to decode and stands for itself; this check
        // also keeps the look at the following byte inside the range.
        if (character != '%' || at == to - 1) {
            result += QLatin1Char(static_cast<char>(character));
            ++at;
            continue;
        }
        int digits = 2;
        // "%41" takes two digits and gives "A"; "%U20AC" takes four, starting one byte later, and
        // gives the one UTF-16 unit 0x20AC.
        int firstDigit = at + 1;
        if (key.at(at + 1) == 'U') {
            ++firstDigit;
            digits = 4;
        }
        bool converted = false;
        if (firstDigit + digits <= to) {
            character = key.mid(firstDigit, digits).toInt(&converted, 16);
        }
        // An escape that is cut short or not hexadecimal is no error: the "%" is kept and reading
        // goes on at the very next byte, so "%zz" stays "%zz".
        if (!converted) {
            result += QLatin1Char('%');
            ++at;
            continue;
        }
        result += QChar(character);
        at = firstDigit + digits;
    }
}

// Removes blanks and tabs from the end, but nothing before the index limit. Callers put there the
// length of the text that must survive, such as a tab that came from an escape.
void chopTrailingSpaces(QString& text, int limit)
{
    int last = static_cast<int>(text.size()) - 1;
    while (last >= limit && (text.at(last) == QLatin1Char(' ') || text.at(last) == QLatin1Char('\t'))) {
        text.truncate(last--);
    }
}

// A value: one text, or a list where an unquoted comma separates items; quotes, C escapes and
// "\x" and octal escapes of UTF-16 units decoded, the rest read as UTF-8.
class ValueReader {
public:
    ValueReader(const QByteArray& data, int from, int to)
        : m_data(data)
        , m_at(from)
        , m_to(to)
    {
    }

    // True for a list, in items; else the text is in text.
    bool read(QString& text, QStringList& items)
    {
        // Each step returns the state to go on with, and all of them advance the same m_at. Blanks
        // are skipped at the start of the value, after a comma and after a closing quote, as those
        // are the places that lead to SkipSpaces.
        State state = State::SkipSpaces;
        while (state != State::End) {
            switch (state) {
            case State::SkipSpaces:
                while (m_at < m_to && (m_data.at(m_at) == ' ' || m_data.at(m_at) == '\t')) {
                    ++m_at;
                }
                state = State::Normal;
                break;
            case State::Normal:
                state = readNormal(text, items);
                break;
            case State::HexEscape:
            case State::OctalEscape:
                state = readNumericEscape(state, text);
                break;
            case State::End:
                break;
            }
        }
        // A comma stores the item before it, so the last item is still in text here. "a, b" stores
        // "a" at the comma and "b" now; "a," gives a second, empty item.
        if (m_isList) {
            items.append(text);
        }
        return m_isList;
    }

private:
    enum class State { SkipSpaces, Normal, HexEscape, OctalEscape, End };

    static bool isHexDigit(char character)
    {
        return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F')
            || (character >= 'a' && character <= 'f');
    }

    // The character a one-letter escape stands for, or 0 where there is none. No entry has the
    // meaning 0, so the answer is unambiguous; "\0" is left to the octal branch.
    static char simpleEscape(char character)
    {
        static constexpr std::array<std::pair<char, char>, 11> codes{{{'a', '\a'}, {'b', '\b'}, {'f', '\f'},
            {'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'}, {'?', '?'}, {'\'', '\''}, {'\\', '\\'}}};
        for (const auto& [code, meaning] : codes) {
            if (code == character) {
                return meaning;
            }
        }
        return 0;
    }

    // After a backslash; Normal again with chopLimit kept, or the state the escape leads to.
    std::pair<State, bool> readEscape(QString& text)
    {
        ++m_at;
        if (m_at >= m_to) {
            return {State::End, false};
        }
        const char character = m_data.at(m_at++);
        // Returning false makes readNormal start again with its chop limit behind the decoded
        // character, so an escaped tab at the end of a value is not chopped as a blank.
        if (const char meaning = simpleEscape(character); meaning != 0) {
            text += QLatin1Char(meaning);
            return {State::Normal, false};
        }
        if (character == 'x') {
            m_escape = 0;
            if (m_at >= m_to) {
                return {State::End, false};
            }
            // Only the presence of a first digit is checked here; HexEscape reads it, starting
            // from zero. Without one, the "\x" is dropped and the text goes on.
            if (isHexDigit(m_data.at(m_at))) {
                return {State::HexEscape, false};
            }
        } else if (character >= '0' && character <= '7') {
            // Unlike the hexadecimal case, the first digit has already been consumed, so the
            // number starts with it.
            m_escape = static_cast<unsigned>(character - '0');
            return {State::OctalEscape, false};
        } else if ((character == '\n' || character == '\r') && m_at < m_to) {
            // An escaped line end adds nothing to the text, which joins the two physical lines;
            // the second byte of a two-byte line end goes with it.
            const char next = m_data.at(m_at);
            if ((next == '\n' || next == '\r') && next != character) {
                ++m_at;
            }
        }
        // Any other escaped character is skipped.
        return {State::Normal, true};
    }

    // Ends an item at an unquoted comma and steps over the comma. The first such comma is what
    // makes the value a list. The squeeze gives back the room reserved for the whole value before
    // the text is stored as one item.
    void endItem(QString& text, QStringList& items, int chopLimit)
    {
        if (!m_currentIsQuoted) {
            chopTrailingSpaces(text, chopLimit);
        }
        if (!m_isList) {
            m_isList = true;
            items.clear();
            text.squeeze();
        }
        items.append(text);
        text.clear();
        m_currentIsQuoted = false;
        ++m_at;
    }

    State readNormal(QString& text, QStringList& items)
    {
        // Whatever is in text on entry came from an escape, a quoted part or an earlier run, and
        // the chop at the end must not touch it.
        int chopLimit = static_cast<int>(text.size());
        while (m_at < m_to) {
            const char character = m_data.at(m_at);
            if (character == '\\') {
                const auto [next, stays] = readEscape(text);
                if (!stays) {
                    return next;
                }
                // A skipped escape also protects the blanks before it: for "a \q " the text "a "
                // stays, and the blank after the escape is chopped.
                chopLimit = static_cast<int>(text.size());
            } else if (character == '"') {
                ++m_at;
                m_currentIsQuoted = true;
                m_inQuotes = !m_inQuotes;
                // An opening quote stays in this loop, so the blanks after it are kept. A closing
                // one leads to SkipSpaces, so blanks between it and the next comma are dropped.
                if (!m_inQuotes) {
                    return State::SkipSpaces;
                }
            } else if (character == ',' && !m_inQuotes) {
                endItem(text, items, chopLimit);
                return State::SkipSpaces;
            } else {
                // The run takes its first byte without a look at it: a comma inside quotes gets
                // here, and starting at m_at would never move past it. The stop bytes are ASCII
                // and cannot occur inside a longer UTF-8 sequence, so no character is cut in two
                // before decoding.
                int end = m_at + 1;
                while (end < m_to && m_data.at(end) != '\\' && m_data.at(end) != '"' && m_data.at(end) != ',') {
                    ++end;
                }
                text += utf8()->toUnicode(m_data.constData() + m_at, end - m_at);
                m_at = end;
            }
        }
        if (!m_currentIsQuoted) {
            chopTrailingSpaces(text, chopLimit);
        }
        return State::End;
    }

    // Takes one digit a call and stays in its state until a byte that is no digit, which is left
    // for Normal to read. "\x41g" goes 4, then 0x41, then adds "A" and leaves "g"; "\101" goes 1,
    // 8, 65, also "A". The number of digits has no limit, so the writer must escape a digit that
    // follows.
    State readNumericEscape(State state, QString& text)
    {
        if (m_at >= m_to) {
            text += QChar(static_cast<int>(m_escape));
            return State::End;
        }
        char character = m_data.at(m_at);
        if (state == State::HexEscape) {
            // hexDigits holds capitals alone, so small letters are raised before the search. The
            // range check that follows ensures that strchr finds the character.
            if (character >= 'a') {
                character = static_cast<char>(character - ('a' - 'A'));
            }
            if ((character >= '0' && character <= '9') || (character >= 'A' && character <= 'F')) {
                m_escape = (m_escape << 4U) + static_cast<unsigned>(std::strchr(hexDigits, character) - hexDigits);
                ++m_at;
                return state;
            }
        } else if (character >= '0' && character <= '7') {
            m_escape = (m_escape << 3U) + static_cast<unsigned>(character - '0');
            ++m_at;
            return state;
        }
        text += QChar(static_cast<int>(m_escape));
        return State::Normal;
    }

    // A reference, not a copy: the data must outlive the reader. The reader works on the range
    // from m_at up to, but not including, m_to.
    const QByteArray& m_data;
    int m_at;
    const int m_to;
    bool m_isList = false;
    bool m_inQuotes = false;
    // Set by a quote anywhere in the item and cleared at its comma: such an item keeps its
    // trailing blanks.
    bool m_currentIsQuoted = false;
    // Wraps as Qt's int does; a character keeps its low 16 bits.
    unsigned m_escape = 0;
};

// splitArgs of Qt: the items between "(" at index and the closing ")", split at spaces.
QStringList splitArguments(const QString& text, int index)
{
    QStringList result;
    QString item;
    // The index given is that of the "(", stepped over first: "@Size(3 4)" with index 5 starts at
    // "3" and gives "3" and "4".
    for (++index; index < text.size(); ++index) {
        const QChar character = text.at(index);
        if (character == QLatin1Char(')')) {
            result.append(item);
        } else if (character == QLatin1Char(' ')) {
            result.append(item);
            item.clear();
        } else {
            item.append(character);
        }
    }
    return result;
}

// The caller has checked the marker, so the second character exists and tells "@DateTime(" (10
// characters) from "@Variant(" (9). Latin-1 turns each character back into one byte. The closing
// ")" stays in the bytes behind the streamed value, where the stream does not need it. The
// versions must be those of streamedText.
QVariant streamedVariant(const QString& text)
{
    const bool isDateTime = text.at(1) == QLatin1Char('D');
    QByteArray bytes = text.mid(isDateTime ? 10 : 9).toLatin1();
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    stream.setVersion(isDateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
    QVariant result;
    stream >> result;
    return result;
}

// An invalid variant means that the text is no geometry. A wrong number of arguments counts as
// that, so "@Rect(1 2 3)" ends up as plain text in textToVariant; an argument that is no number
// becomes 0.
QVariant geometryVariant(const QString& text)
{
    if (text.startsWith(QLatin1String("@Rect("))) {
        const QStringList arguments = splitArguments(text, 5);
        if (arguments.size() == 4) {
            return QRect(arguments[0].toInt(), arguments[1].toInt(), arguments[2].toInt(), arguments[3].toInt());
        }
    } else if (text.startsWith(QLatin1String("@Size("))) {
        const QStringList arguments = splitArguments(text, 5);
        if (arguments.size() == 2) {
            return QSize(arguments[0].toInt(), arguments[1].toInt());
        }
    } else if (text.startsWith(QLatin1String("@Point("))) {
        const QStringList arguments = splitArguments(text, 6);
        if (arguments.size() == 2) {
            return QPoint(arguments[0].toInt(), arguments[1].toInt());
        }
    }
    return {};
}

// Undoes the markers of variantToText. A text that starts with "@" but fits no marker comes back
// unchanged, so nothing in the file is lost for being unknown.
QVariant textToVariant(const QString& text)
{
    if (!text.startsWith(QLatin1Char('@'))) {
        return text;
    }
    if (text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@ByteArray("))) {
            // The marker is 11 characters and the ")" one more: "@ByteArray(ab)" has 14, so two
            // are taken from index 11.
            return text.mid(11, text.size() - 12).toLatin1();
        }
        if (text.startsWith(QLatin1String("@String("))) {
            return text.mid(8, text.size() - 9);
        }
        if (text.startsWith(QLatin1String("@Variant(")) || text.startsWith(QLatin1String("@DateTime("))) {
            return streamedVariant(text);
        }
        if (QVariant geometry = geometryVariant(text); geometry.isValid()) {
            return geometry;
        }
        if (text == QLatin1String("@Invalid()")) {
            return {};
        }
    }
    if (text.startsWith(QLatin1String("@@"))) {
        return text.mid(1);
    }
    return text;
}

// A list stays a text list while no item starts with a single "@". The first that does turns the
// whole list into variants.
QVariant listToVariant(const QStringList& items)
{
    QStringList texts = items;
    for (QString& text : texts) {
        if (!text.startsWith(QLatin1Char('@'))) {
            continue;
        }
        if (text.size() >= 2 && text.at(1) == QLatin1Char('@')) {
            text.remove(0, 1);
            continue;
        }
        QVariantList variants;
        // Read from items, not from texts, where earlier items have already lost an "@": "@@Size(1
        // 2)" would there have become "@Size(1 2)" and be taken for a size instead of a text.
        for (const QString& item : items) {
            variants.append(textToVariant(item));
        }
        return variants;
    }
    return texts;
}

// The lines of one section, each "key=value" into the values under the section's prefix.
void readSection(const QString& prefix, const QByteArray& data, IniReading& reading)
{
    int position = 0;
    IniLine line;
    while (readIniLine(data, position, line)) {
        // A line without a dividing "=" gives no value; it is reported to the caller and reading
        // goes on with the next one.
        if (line.equals == -1) {
            if (data.at(line.start) != ';') {
                reading.malformedLines.push_back(data.mid(line.start, line.length));
            }
            continue;
        }
        // Blanks before the "=" are not part of the key, but those within it are: "a b =1" has the
        // key "a b".
        int keyEnd = line.equals;
        while (keyEnd > line.start && (data.at(keyEnd - 1) == ' ' || data.at(keyEnd - 1) == '\t')) {
            --keyEnd;
        }
        QString key = prefix;
        appendUnescapedKey(data, line.start, keyEnd, key);
        // Room reserved first, as Qt does: that makes even an empty value an empty text, never a
        // null one.
        QString text;
        text.reserve(line.start + line.length - line.equals);
        QStringList items;
        const bool isList = ValueReader(data, line.equals + 1, line.start + line.length).read(text, items);
        reading.values.insert(key, isList ? listToVariant(items) : textToVariant(text));
    }
}

// The prefix of the keys under a section header's name.
QString sectionPrefix(const QByteArray& name)
{
    // The whole name: "General" and a NUL byte after it is a section of its own.
    if (name.compare("general", Qt::CaseInsensitive) == 0) {
        // Keys of the general section have no prefix, so they are the keys without a slash.
        return {};
    }
    QString prefix;
    if (name.compare("%general", Qt::CaseInsensitive) == 0) {
        // "%General" is how a section really named "General" is told from the general one.
        // Skipping the "%" keeps the name's own case: the prefix is "General/".
        prefix = QLatin1String(name.constData() + 1);
    } else {
        appendUnescapedKey(name, 0, static_cast<int>(name.size()), prefix);
    }
    return prefix + QLatin1Char('/');
}

// The reverse of appendUnescapedKey. A slash becomes a backslash, and a real backslash becomes
// "%5C", so the two cannot be confused. Codes up to 0xFF take two digits and higher ones four:
// U+00E9 gives "%E9", U+20AC gives "%U20AC".
void appendEscapedKey(const QString& key, QByteArray& result)
{
    for (const QChar character : key) {
        unsigned code = character.unicode();
        if (code == '/') {
            result += '\\';
        } else if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')
            || code == '_' || code == '-' || code == '.') {
            result += static_cast<char>(code);
        } else if (code <= 0xFF) {
            result += '%';
            result += hexDigits[code / 16];
            result += hexDigits[code % 16];
        } else {
            result += "%U";
            QByteArray digits;
            // The lowest digit comes first and is put in front, four times whatever the value,
            // since the reader takes exactly four digits after "%U".
            for (int digit = 0; digit < 4; ++digit) {
                digits.prepend(hexDigits[code % 16]);
                code >>= 4U;
            }
            result += digits;
        }
    }
}

char controlEscape(unsigned code)
{
    switch (code) {
    case '\a':
        return 'a';
    case '\b':
        return 'b';
    case '\f':
        return 'f';
    case '\n':
        return 'n';
    case '\r':
        return 'r';
    case '\t':
        return 't';
    case '\v':
        return 'v';
    case '"':
        return '"';
    case '\\':
        return '\\';
    default:
        return 0;
    }
}

bool isHexLetterOrDigit(unsigned code)
{
    return (code >= '0' && code <= '9') || (code >= 'a' && code <= 'f') || (code >= 'A' && code <= 'F');
}

// Qt's escaping of a value, but for surrogates, which Qt's UTF-8 writer drops: they are written as
// "\x" escapes, as Qt writes control characters.
void appendEscapedText(const QString& text, QByteArray& result)
{
    // Texts with these two markers carry raw bytes as characters, so codes from 0x7F up are
    // written as "\x" escapes and not as UTF-8. The text behind "@DateTime(" does go through the
    // codec.
    const bool useCodec
        = !text.startsWith(QLatin1String("@ByteArray(")) && !text.startsWith(QLatin1String("@Variant("));
    // The result may already hold the key or earlier items, so the opening quote has to go in at
    // this place and not at the front.
    const auto start = result.size();
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (int index = 0; index < text.size(); ++index) {
        const unsigned code = text.at(index).unicode();
        needsQuotes = needsQuotes || code == ';' || code == ',' || code == '=';
        // A digit after a numeric escape would be read as part of it.
        if (escapeNextIfDigit && isHexLetterOrDigit(code)) {
            // The flag is left set, so a whole run of digits is escaped: U+0001 followed by "23"
            // gives "\x1\x32\x33". The first character that is no hexadecimal digit clears it.
            result += "\\x" + QByteArray::number(code, 16);
            continue;
        }
        escapeNextIfDigit = false;
        if (code == 0) {
            result += "\\0";
            escapeNextIfDigit = true;
        } else if (const char escape = controlEscape(code); escape != 0) {
            result += '\\';
            result += escape;
        } else if (code <= 0x1F || (code >= 0x7F && !useCodec) || QChar::isSurrogate(code)) {
            result += "\\x" + QByteArray::number(code, 16);
            escapeNextIfDigit = true;
        } else if (useCodec) {
            // One UTF-16 unit at a time is enough, because surrogates, which need their partner to
            // be encoded, went to the branch above.
            result += utf8()->fromUnicode(text.constData() + index, 1);
        } else {
            result += static_cast<char>(code);
        }
    }
    // The reader skips blanks at the start of an unquoted value and chops them at its end, so a
    // text with either is quoted. An empty text gets no quotes and reads back as empty.
    if (needsQuotes || (start < result.size() && (result.at(start) == ' ' || result.back() == ' '))) {
        result.insert(start, '"');
        result += '"';
    }
}

QString variantToText(const QVariant& value);

QString streamedText(const QVariant& value)
{
    const bool isDateTime = value.userType() == QMetaType::QDateTime;
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(isDateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
        stream << value;
    }
    // The length is passed on, since streamed bytes may contain zeros that would otherwise end the
    // text early.
    return QLatin1String(isDateTime ? "@DateTime(" : "@Variant(") + QLatin1String(bytes.constData(), bytes.size())
        + QLatin1Char(')');
}

QString variantToText(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    case QMetaType::QKeySequence:
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    // These types are written as bare text, so the type itself is not kept: true is written as
    // "true" and reads back as a text.
    case QMetaType::Double: {
        QString text = value.toString();
        // A text with a NUL goes whole into "@String(...)", which the reader unwraps as it is, so
        // its "@" is not doubled. Other texts starting with "@" get a second one, which keeps them
        // from being read as a marker.
        if (text.contains(QChar::Null)) {
            return QLatin1String("@String(") + text + QLatin1Char(')');
        }
        return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    }
    case QMetaType::QRect: {
        const QRect rectangle = value.toRect();
        return QString::asprintf(
            "@Rect(%d %d %d %d)", rectangle.x(), rectangle.y(), rectangle.width(), rectangle.height());
    }
    case QMetaType::QSize:
        return QString::asprintf("@Size(%d %d)", value.toSize().width(), value.toSize().height());
    case QMetaType::QPoint:
        return QString::asprintf("@Point(%d %d)", value.toPoint().x(), value.toPoint().y());
    default:
        return streamedText(value);
    }
}

void appendValue(const QVariant& value, QByteArray& result)
{
    // A list of one item other than a text list is written as a variant, as Qt writes it.
    const bool isList = value.userType() == QMetaType::QStringList
        || (value.userType() == QMetaType::QVariantList && value.toList().size() != 1);
    if (!isList) {
        appendEscapedText(variantToText(value), result);
        return;
    }
    // Each item is escaped on its own, so a comma inside one is quoted: the items "a,b" and "c"
    // are written with quotes around the first alone. A text list of one item looks like a plain
    // text and reads back as one.
    const QVariantList items = value.toList();
    if (items.isEmpty()) {
        // An empty list has no form of its own in the file: this reads back as an invalid variant.
        result += "@Invalid()";
    }
    for (int index = 0; index < items.size(); ++index) {
        if (index != 0) {
            result += ", ";
        }
        appendEscapedText(variantToText(items.at(index)), result);
    }
}

// The escaped name cannot contain "]", which is written as "%5D", so the first "]" a reader finds
// is the header's end.
QByteArray sectionHeader(const QString& section)
{
    QByteArray name;
    appendEscapedKey(section, name);
    if (name.isEmpty()) {
        return "[General]";
    }
    // Qt writes "[%General]" whatever the case, which reads back as "General"; "%" and the name as
    // it is reads back as the name.
    if (qstricmp(name.constData(), "general") == 0) {
        return "[%" + name + ']';
    }
    return '[' + name + ']';
}

} // namespace

IniReading readIniText(const QByteArray& text)
{
    IniReading reading;
    // The lines of each section, in the order of the sections' names, as Qt reads them all.
    QMap<QString, QByteArray> sections;
    // Empty until the first header, so lines before any header belong to the general section.
    QString current;
    int currentStart = 0;
    int position = text.startsWith("\xef\xbb\xbf") ? 3 : 0;
    IniLine line;
    // Stores the lines from the last header up to the line just found. A section may occur several
    // times in a file; its pieces are joined, with a line end between them so that the last line
    // of one does not run into the next.
    const auto flushCurrent = [&] {
        QByteArray& lines = sections[current];
        if (!lines.isEmpty()) {
            lines.append('\n');
        }
        lines += text.mid(currentStart, line.start - currentStart);
    };
    while (readIniLine(text, position, line)) {
        if (text.at(line.start) != '[') {
            // Lines that are no header are merely passed over here; readSection reads them again
            // once their section is complete.
            continue;
        }
        flushCurrent();
        const int end = static_cast<int>(text.indexOf(']', line.start));
        QByteArray name;
        // The search for "]" runs on past the line, so one found beyond its end counts as missing.
        // The line is then reported, yet the rest of it still serves as the section's name.
        if (end == -1 || end >= line.start + line.length) {
            reading.malformedLines.push_back(text.mid(line.start, line.length));
            name = text.mid(line.start + 1, line.length - 1);
        } else {
            name = text.mid(line.start + 1, end - line.start - 1);
        }
        current = sectionPrefix(name.trimmed());
        // Behind the whole header line, so text after the "]" on that line is not read as a key.
        currentStart = position;
    }
    // The last section has no header after it to store it. At the end of the data line.start
    // stands at the end too, so this takes all that remains.
    flushCurrent();
    for (auto section = sections.constBegin(); section != sections.constEnd(); ++section) {
        readSection(section.key(), section.value(), reading);
    }
    return reading;
}

// Drops empty parts, so that "/a//b/" and "a/b" name the same key.
QString normalisedKey(const QString& key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

// Both maps are sorted, so equal values give equal text whatever order they were set in.
QByteArray iniText(const QSettings::SettingsMap& values)
{
    // Keys split at their first slash, into the section and the key within it.
    QMap<QString, QMap<QString, QVariant>> sections;
    for (auto entry = values.constBegin(); entry != values.constEnd(); ++entry) {
        // "a/b/c" goes into section "a" as "b/c", written there as "b\c". A key without a slash
        // goes into the section with the empty name, which becomes "[General]".
        const auto slash = entry.key().indexOf(QLatin1Char('/'));
        const QString section = slash == -1 ? QString() : entry.key().left(slash);
        sections[section].insert(slash == -1 ? entry.key() : entry.key().mid(slash + 1), entry.value());
    }
    QByteArray text;
    for (auto section = sections.constBegin(); section != sections.constEnd(); ++section) {
        if (section != sections.constBegin()) {
            text += '\n';
        }
        text += sectionHeader(section.key()) + '\n';
        for (auto entry = section.value().constBegin(); entry != section.value().constEnd(); ++entry) {
            appendEscapedKey(entry.key(), text);
            text += '=';
            appendValue(entry.value(), text);
            text += '\n';
        }
    }
    return text;
}

} // namespace zel::settings::internals
