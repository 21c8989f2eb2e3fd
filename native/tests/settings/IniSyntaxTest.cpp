#include "zel/settings/internals/IniSyntax.h"

#include "tests/support/common/FileContent.h"
#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QDataStream>
#include <QtCore/QDateTime>
#include <QtCore/QPoint>
#include <QtCore/QSettings>
#include <QtCore/QStringList>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::settings::internals {
namespace {

using namespace std::string_literals;

// Qt's own INI format, UTF-8 as the programs set it, on a file of its own each time: Qt keeps what
// it read of a file by the file's name.
class QtIniFormat {
public:
    // Every key Qt reads, with its value where a settings object can reach it (else none).
    QSettings::SettingsMap read(const std::string& text, bool& wellFormed)
    {
        QSettings settings(QString::fromStdString(m_folder.writeFile(nextName(), text)), QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        QSettings::SettingsMap values;
        for (const QString& key : settings.allKeys()) {
            values.insert(key, isReachable(key) ? settings.value(key) : QVariant());
        }
        wellFormed = settings.status() == QSettings::NoError;
        return values;
    }

    std::string written(const QSettings::SettingsMap& values)
    {
        const std::string file = m_folder.filePath(nextName());
        {
            QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
            settings.setIniCodec("UTF-8");
            for (auto entry = values.constBegin(); entry != values.constEnd(); ++entry) {
                settings.setValue(entry.key(), entry.value());
            }
        }
        return test_support::fileContent(file);
    }

    static bool isReachable(const QString& key) { return !key.isEmpty() && normalisedKey(key) == key; }

private:
    std::string nextName() { return std::to_string(++m_files) + ".ini"; }

    test_support::TemporaryFolder m_folder;
    int m_files = 0;
};

QSettings::SettingsMap reachableOnly(const QSettings::SettingsMap& values)
{
    QSettings::SettingsMap reachable;
    for (auto entry = values.constBegin(); entry != values.constEnd(); ++entry) {
        reachable.insert(entry.key(), QtIniFormat::isReachable(entry.key()) ? entry.value() : QVariant());
    }
    return reachable;
}

QByteArray asBytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

// A text in quotes, with every UTF-16 unit outside printable ASCII as "\u" and its hex digits.
std::string quoted(const QString& text)
{
    std::string result = "\"";
    for (const QChar character : text) {
        const unsigned code = character.unicode();
        if (code >= 0x20 && code < 0x7F && code != '"' && code != '\\') {
            result += static_cast<char>(code);
        } else {
            result += QString::asprintf("\\u%04x", code).toStdString();
        }
    }
    return result + '"';
}

// A null text told apart from an empty one.
std::string describedText(const QString& text)
{
    return text.isNull() ? "null" : quoted(text);
}

// A value with its type, null-ness and content, to the last unit.
std::string describedValue(const QVariant& value)
{
    std::string result;
    const auto describeItems = [&result](const char* kind, const auto& items, const auto& describe) {
        result = kind;
        for (const auto& item : items) {
            result += (&item == &items.front() ? "[" : ", ") + describe(item);
        }
        result += items.isEmpty() ? "[]" : "]";
    };
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return "invalid";
    case QMetaType::QString:
        return describedText(value.toString());
    case QMetaType::QStringList:
        describeItems("texts", value.toStringList(), describedText);
        return result;
    case QMetaType::QVariantList:
        describeItems("variants", value.toList(), describedValue);
        return result;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return "bytes " + (bytes.isNull() ? "null"s : describedText(QString::fromLatin1(bytes)));
    }
    default: {
        QByteArray streamed;
        QDataStream stream(&streamed, QIODevice::WriteOnly);
        stream << value;
        return value.typeName() + " "s + streamed.toHex().toStdString();
    }
    }
}

// Each key with its value described, one a line, and whether the text is well formed.
std::string describedReading(const QSettings::SettingsMap& values, bool wellFormed)
{
    std::string result = wellFormed ? "" : "format error\n";
    for (auto entry = values.constBegin(); entry != values.constEnd(); ++entry) {
        result += quoted(entry.key()) + " = " + describedValue(entry.value()) + '\n';
    }
    return result;
}

// Ours described as Qt's is: only keys a settings object reaches show their values.
std::string describedReading(const IniReading& reading)
{
    return describedReading(reachableOnly(reading.values), reading.malformedLines.empty());
}

// Every kind of line Qt's INI format reads, odd and damaged ones included: read here as Qt reads it,
// key for key and value for value, with the same format errors.
TEST(IniSyntaxTest, readsEveryLineAsQtsIniFormatReadsIt)
{
    const std::vector<std::pair<const char*, std::string>> texts{
        {"sections", "[General]\nname=value\n[%General]\nkey=1\n[group]\nsub\\key=2\n[GENERAL]\nupper=3\n"},
        {"escaped keys", "key%20with%20spaces=1\n%U00E9t%U00E9=2\nraw\xc3\xa9=3\n%zz=4\n%U12=5\n%=6\nback\\\\=7\n"},
        {"quotes and escapes",
            "a=\"x, y\"\nb=\\\"quoted\\\" \nc=tab\\there\\x41\\101\\n\\q\nd=line\\\ncontinued\n"
            "e=trailing   \nf=\"  spaced  \"\ng=\\x\nh=\\xd83d\\xde00\\x1F600\n"},
        {"lists", "l=a, b ,c\nempty=@Invalid()\nat=@@at\none=\"a\",\nmixed=@Invalid(), x\n"},
        {"typed values",
            "b=@ByteArray(\\0\\xff)\ns=@String(a\\0b)\nr=@Rect(1 2 3 4)\np=@Point(5 6)\nz=@Size(7)8)\n"
            "bad=@Rect(1 2)\nv=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\aQPointF\\0)\n"},
        {"comments", "; comment\nk=v ; trailing\n#notcomment=1\nq=\"in ; quotes\"\n"},
        {"UTF-8 and a mark", "\xef\xbb\xbfk=v\n[s]\nx=\xf0\x9f\x98\x80 Gr\xc3\xbc\xc3\x9f\x65\nbad=\xc3\x28\xff\n"},
        {"line ends", "a=1\r\nb=2\r\n\r\n[s]\r\nc=3\n\rd=4\r"},
        {"a section twice", "[s]\na=1\n[t]\nb=2\n[s]\na=3\nc=4\n[]\ne=5\n"},
        {"damaged lines", "k=1\nnovalue\n[broken\nx=1\n=nokey\n"},
        {"a section named by a slash", "[/]\nk=1\n"},
        {"a key ending in slashes", "g\\\\=1\n"},
        {"an unterminated section", "[G\x89\x65neral./k=1\n=g=[9]\n"},
        {"raw bytes", "\x01\xff\xfe[\0\0\xc3garbage\n[x\n=\n\0\x01"s},
        {"a section named General and a NUL byte", "k=1\n[General\0]\nk=2\n[%general\0]\nk=3\n"s},
    };
    QtIniFormat qt;
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        bool wellFormed = false;
        const QSettings::SettingsMap expected = qt.read(text, wellFormed);
        const IniReading reading = readIniText(asBytes(text));
        EXPECT_EQ(reachableOnly(reading.values), expected);
        EXPECT_EQ(reading.malformedLines.empty(), wellFormed);
    }
}

// Texts that Qt's reader reads other than a reading of them line by line would, with how it reads
// them: a comment takes the blanks and line ends after it along, and an empty value is an empty
// text, never a null one.
const std::vector<std::pair<std::string, std::string>>& readingsOfCommentsAndEmptyValues()
{
    static const std::vector<std::pair<std::string, std::string>> rows{
        {";c\n k=1\n", "\"k\" = \"1\"\n"},
        {"; note\n  [launcher]\n  version=1.0.0.0\n", "\"launcher/version\" = \"1.0.0.0\"\n"},
        {";\n \n", ""},
        {";c\r\n\t\r\n k=1", "\"k\" = \"1\"\n"},
        {"k=\n", "\"k\" = \"\"\n"},
        {"k=\"\"\n", "\"k\" = \"\"\n"},
        {"k=  \n", "\"k\" = \"\"\n"},
        {"k=\\x\n", "\"k\" = \"\"\n"},
        {"k=,a\n", "\"k\" = texts[\"\", \"a\"]\n"},
        {"k=a,\n", "\"k\" = texts[\"a\", null]\n"},
    };
    return rows;
}

TEST(IniSyntaxTest, readsCommentsAndEmptyValuesAsQtsIniFormatReadsThem)
{
    QtIniFormat qt;
    for (const auto& [text, expected] : readingsOfCommentsAndEmptyValues()) {
        SCOPED_TRACE(text);
        bool wellFormed = false;
        const QSettings::SettingsMap read = qt.read(text, wellFormed);
        EXPECT_EQ(describedReading(read, wellFormed), expected);
        EXPECT_EQ(describedReading(readIniText(asBytes(text))), expected);
    }
}

// Every two and three of these lines, joined by each kind of line end, read here as Qt reads them:
// the same keys, values of the same type, null-ness and content, and the same format errors.
TEST(IniSyntaxTest, readsEveryCombinationOfLinesAsQtsIniFormatReadsIt)
{
    const std::vector<std::string> lines{"k=1", " k=2", "k=", "k=\"\"", "k=  ", "k=\\x", "k=,\"\"", "k=a,",
        "k=\"a;\" b ", "k=a;b", "k=\"open", "k=a\\", "k=@Invalid()", "k=@String()", "%41\\b=\\\"x\\101", ";c", "; note",
        ";", " ", "\t", "", "[s]", "  [launcher]", "[General]", "[open", "  version=1.0.0.0", "novalue", "=v", "\"k=\"",
        "#c=1"};
    const std::vector<std::string> lineEnds{"\n", "\r\n", "\r", "\n\r"};
    std::vector<std::string> texts;
    for (const auto& row : readingsOfCommentsAndEmptyValues()) {
        texts.push_back(row.first);
    }
    // Over the third lines, each first and second line meet every two line ends; the empty third
    // line ends the text with the second's line end.
    std::size_t triple = 0;
    for (const std::string& first : lines) {
        for (const std::string& second : lines) {
            for (const std::string& end : lineEnds) {
                texts.push_back(first + end + second);
            }
            for (const std::string& third : lines) {
                const std::string& firstEnd = lineEnds[triple % lineEnds.size()];
                const std::string& secondEnd = lineEnds[triple / lineEnds.size() % lineEnds.size()];
                texts.push_back(first + firstEnd + second + secondEnd + third);
                ++triple;
            }
        }
    }
    QtIniFormat qt;
    for (const std::string& text : texts) {
        bool wellFormed = false;
        const QSettings::SettingsMap read = qt.read(text, wellFormed);
        const std::string expected = describedReading(read, wellFormed);
        ASSERT_EQ(describedReading(readIniText(asBytes(text))), expected) << quoted(QString::fromStdString(text));
    }
}

// The text written is byte for byte Qt's, for every kind of value Qt keeps whole.
TEST(IniSyntaxTest, writesValuesAsQtsIniFormatWritesThem)
{
    const QDateTime moment(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
    const std::vector<std::pair<const char*, QSettings::SettingsMap>> tables{
        {"plain", {{"a", "text"}, {"b", 1}, {"c", true}, {"d", 2.5}, {"e", QString()}}},
        {"sections",
            {{"g/h", "1"}, {"g/i/j", "2"}, {"General/k", "3"}, {"a-b/c", "5"}, {"top", "6"},
                {"\xc3\xa9t\xc3\xa9/x y", "7"}}},
        {"texts to quote or escape",
            {{"s p", " lead"}, {"q", "semi;colon"}, {"eq", "a=b"}, {"at", "@x"}, {"atat", "@@x"},
                {"nul",
                    QString::fromUtf16(u"a\0"
                                       u"1b",
                        4)},
                {"ctl",
                    "\t\n\x01\x7f"
                    "f"},
                {"quote", "\"q\" \\ end "}, {"utf", QString::fromUtf8("Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac")}}},
        {"lists",
            {{"l", QStringList{"x, y", "z"}}, {"empty", QStringList{}}, {"one", QVariantList{1}},
                {"at", QStringList{"@a", "b"}}, {"variants", QVariantList{1, "two"}}}},
        {"typed",
            {{"bytes", QByteArray("\0\xff\x80z", 4)}, {"point", QPoint(1, 2)}, {"moment", moment},
                {"invalid", QVariant()}}},
    };
    QtIniFormat qt;
    for (const auto& [name, values] : tables) {
        SCOPED_TRACE(name);
        EXPECT_EQ(iniText(values).toStdString(), qt.written(values));
    }
}

// Every UTF-16 unit, surrogates of pairs and lone ones included, written and read back whole, here
// and by Qt's INI format; a unit after an escape is not taken into it.
TEST(IniSyntaxTest, everyUtf16UnitIsReadBackWholeHereAndByQtsIniFormat)
{
    QSettings::SettingsMap values{
        {"emoji", QString::fromUtf8("\xf0\x9f\x98\x80")},
        {"family", QString::fromUtf8("\xf0\xa0\xae\xb7\xe9\x87\x8e\xe5\xae\xb6")},
        {"path", QString::fromUtf8("/home/\xf0\x9f\x98\x80/\xf0\xa0\xae\xb7/Programs/Varnholt Zel")},
        {"list",
            QStringList{QString::fromUtf8("\xf0\x9f\x98\x80"),
                QString::fromUtf8("a\xf0\xa0\xae\xb7"
                                  "b")}},
        {"digits after",
            QString::fromUtf8("\xf0\x9f\x98\x80"
                              "0fF9")},
        {"lone",
            QString::fromUtf16(u"\xd800"
                               u"a"
                               u"\xdc00"
                               u"1"
                               u"\xdbff",
                5)},
    };
    for (char16_t first = 0; first < 0xF000; first += 0x1000) {
        QString units;
        for (char16_t unit = first; unit < first + 0x1000; ++unit) {
            units.append(QChar(unit));
        }
        values.insert(QString::number(first, 16), units);
    }
    QString last;
    for (int unit = 0xF000; unit <= 0xFFFF; ++unit) {
        last.append(QChar(unit));
    }
    values.insert("f000", last);

    const QByteArray text = iniText(values);
    EXPECT_EQ(readIniText(text).values, values);
    QtIniFormat qt;
    bool wellFormed = false;
    EXPECT_EQ(qt.read(text.toStdString(), wellFormed), values);
    EXPECT_TRUE(wellFormed);
    EXPECT_NE(text.indexOf("emoji=\\xd83d\\xde00\n"), -1) << text.toStdString();
    EXPECT_NE(text.indexOf("digits%20after=\\xd83d\\xde00\\x30\\x66\\x46\\x39\n"), -1);
}

// Keys that a settings object can reach are written so that they read back the same; a section
// named "general" in any case keeps its case.
TEST(IniSyntaxTest, reachableKeysReadBackUnderTheirOwnNames)
{
    const QSettings::SettingsMap values{{"GENERAL/a", "1"}, {"General/b", "2"}, {"general/c", "3"}, {"%general/d", "4"},
        {"x/y/z", "5"}, {"[s]", "6"}, {";c", "7"}, {"k=1", "8"}, {"sp ace/t\tab", "9"},
        {QString::fromUtf8("\xf0\x9f\x98\x80/\xf0\xa0\xae\xb7"), "10"}};
    EXPECT_EQ(readIniText(iniText(values)).values, values);
    EXPECT_EQ(normalisedKey("/a//b/"), "a/b");
    EXPECT_EQ(normalisedKey("//"), "");
}

} // namespace
} // namespace zel::settings::internals
