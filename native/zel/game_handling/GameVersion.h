#pragma once

#include <QtCore/QString>

#include <utility>

namespace zel::game_handling {

// A detected game version, kept as the text it was found as.
class GameVersion {
public:
    GameVersion() = default;
    explicit GameVersion(QString text)
        : m_text(std::move(text))
    {
    }

    [[nodiscard]] const QString& text() const noexcept { return m_text; }

    [[nodiscard]] friend bool operator==(const GameVersion&, const GameVersion&) = default;

private:
    QString m_text;
};

} // namespace zel::game_handling
