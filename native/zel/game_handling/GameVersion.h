#pragma once

#include <QtCore/QString>

#include <utility>

namespace zel::game_handling {

// A detected game version, kept as the text it was found as, or no version at all. A version
// resource may hold an empty text, which is still a version.
class GameVersion {
public:
    GameVersion() = default;
    explicit GameVersion(QString text)
        : m_text(std::move(text))
        , m_hasValue(true)
    {
    }

    [[nodiscard]] bool hasValue() const noexcept { return m_hasValue; }
    // Empty when there is no version.
    [[nodiscard]] const QString& text() const noexcept { return m_text; }

    [[nodiscard]] friend bool operator==(const GameVersion&, const GameVersion&) = default;

private:
    QString m_text;
    bool m_hasValue = false;
};

} // namespace zel::game_handling
