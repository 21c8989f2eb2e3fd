#pragma once

#include <fmt/format.h>

#include <string>

namespace zel::file_system {

// A UTF-8 path text checked when it was made: never empty, free of the characters that no file
// name may hold, and without one trailing separator (the root "/" keeps its own). Separators stay
// as written. Copies are cheap; a Path that no thread changes may be read from any thread.
class Path {
public:
    static constexpr char separator = '/';

    // Throws PathError for an empty text or one holding < > " | ? or *.
    explicit Path(std::string text);

    [[nodiscard]] const std::string& text() const noexcept { return m_text; }
    operator const std::string&() const noexcept { return m_text; }

    // Absolute (a relative text is resolved against the current folder at the time of the call)
    // and cleaned: "." and ".." resolved, repeated and trailing separators dropped. Path identity
    // is case-sensitive here, so the case of the text is kept.
    [[nodiscard]] Path normalised() const;

    // Equal when the normalised forms are byte for byte equal.
    [[nodiscard]] bool operator==(const Path& other) const;

    // The text, one separator, then the right part's text, with nothing removed in between; the
    // whole goes through the construction rules again and may throw PathError.
    [[nodiscard]] Path operator/(const Path& right) const;

private:
    std::string m_text;
};

// Makes the right part a Path of its own first, so an empty right part or one with a forbidden
// character throws PathError before the join. A text has only this one join: a second form that
// took the text by reference would make every "path / text" ambiguous.
[[nodiscard]] Path operator/(const Path& left, std::string right);

} // namespace zel::file_system

// "{}" writes the text as stored, "{:n}" the normalised form.
template <>
struct fmt::formatter<zel::file_system::Path> : fmt::formatter<fmt::string_view> {
    constexpr auto parse(fmt::format_parse_context& context)
    {
        auto position = context.begin();
        if (position != context.end() && *position == 'n') {
            m_normalised = true;
            ++position;
        }
        context.advance_to(position);
        return fmt::formatter<fmt::string_view>::parse(context);
    }

    template <typename FormatContext>
    auto format(const zel::file_system::Path& path, FormatContext& context) const
    {
        if (m_normalised) {
            const zel::file_system::Path normalised = path.normalised();
            return fmt::formatter<fmt::string_view>::format(normalised.text(), context);
        }
        return fmt::formatter<fmt::string_view>::format(path.text(), context);
    }

private:
    bool m_normalised = false;
};
