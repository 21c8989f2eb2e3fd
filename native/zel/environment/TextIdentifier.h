#pragma once

#include "zel/fundamentals/text/TextFormatters.h"

#include <QtCore/QString>

#include <fmt/format.h>

#include <utility>

namespace zel::environment {

// An identifier that is only a text, kept apart from other kinds of identifiers by its tag: a
// TextIdentifier of one tag does not convert into one of another. Any text is valid, the empty
// text too. Equal and ordered by the text (case-sensitive, by UTF-16 code units), so it serves as
// the key of ordered maps and sets.
template <typename Tag>
class TextIdentifier {
public:
    TextIdentifier() = default;
    explicit TextIdentifier(QString text)
        : m_text(std::move(text))
    {
    }

    [[nodiscard]] const QString& text() const noexcept { return m_text; }

    [[nodiscard]] friend bool operator==(const TextIdentifier& left, const TextIdentifier& right)
    {
        return left.m_text == right.m_text;
    }

    [[nodiscard]] friend bool operator<(const TextIdentifier& left, const TextIdentifier& right)
    {
        return QString::compare(left.m_text, right.m_text, Qt::CaseSensitive) < 0;
    }

    [[nodiscard]] friend bool operator!=(const TextIdentifier& left, const TextIdentifier& right)
    {
        return !(left == right);
    }

    [[nodiscard]] friend bool operator>(const TextIdentifier& left, const TextIdentifier& right)
    {
        return right < left;
    }

    [[nodiscard]] friend bool operator<=(const TextIdentifier& left, const TextIdentifier& right)
    {
        return !(right < left);
    }

    [[nodiscard]] friend bool operator>=(const TextIdentifier& left, const TextIdentifier& right)
    {
        return !(left < right);
    }

private:
    QString m_text;
};

} // namespace zel::environment

// Written as its text.
template <typename Tag>
struct fmt::formatter<zel::environment::TextIdentifier<Tag>> : fmt::formatter<QString> {
    template <typename FormatContext>
    auto format(const zel::environment::TextIdentifier<Tag>& identifier, FormatContext& context) const
    {
        return fmt::formatter<QString>::format(identifier.text(), context);
    }
};
