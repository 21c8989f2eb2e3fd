#include "zel/file_system/Path.h"

#include "zel/file_system/PathError.h"

#include <QtCore/QDir>
#include <QtCore/QString>

#include <array>

namespace zel::file_system {
namespace {

// In the order in which they are reported: the first of these that occurs is named.
constexpr std::array<char, 6> forbiddenCharacters{'<', '>', '"', '|', '?', '*'};

// The root "/" is the only text that may end in a separator.
constexpr std::size_t rootLength = 1;

} // namespace

Path::Path(std::string text)
    : m_text(std::move(text))
{
    if (m_text.size() > rootLength && m_text.back() == separator) {
        m_text.pop_back();
    }
    for (const char character : forbiddenCharacters) {
        if (m_text.find(character) != std::string::npos) {
            throw PathError(m_text, fmt::format("Cannot contain the file-system illegal character '{}'.", character));
        }
    }
    if (m_text.empty()) {
        throw PathError(m_text, "The path cannot be empty.");
    }
}

Path Path::normalised() const
{
    const QString absolute = QDir(QString::fromStdString(m_text)).absolutePath();
    return Path(QDir::cleanPath(absolute).toStdString());
}

bool Path::operator==(const Path& other) const
{
    return normalised().m_text == other.normalised().m_text;
}

Path Path::operator/(const Path& right) const
{
    std::string joined;
    joined.reserve(m_text.size() + 1 + right.m_text.size());
    joined.append(m_text).append(1, separator).append(right.m_text);
    return Path(std::move(joined));
}

Path operator/(const Path& left, std::string right)
{
    return left / Path(std::move(right));
}

} // namespace zel::file_system
