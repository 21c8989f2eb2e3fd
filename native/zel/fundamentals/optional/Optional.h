#pragma once

#include "zel/fundamentals/optional/BadOptionalAccess.h"

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zel::fundamentals {

// A value or nothing. Unlike std::optional, moving from an Optional leaves the source empty, so
// a moved-from Optional never pretends to hold a value.
//
// Which one to use: Optional for a value that may be missing wherever it crosses a function of
// a component's interface (parameters, results, members of value types, signal arguments), since
// it has the text form "<NULL>", a Qt meta type and the moved-from rule above. std::optional
// only where none of that is needed: inside one source file or an internals header, to build in
// place an object that can be neither copied nor moved (settings files, lock guards, archive
// readers), and in what cannot link fundamentals (error_handling and the platform stand-ins).
template <typename T>
class Optional {
public:
    Optional() noexcept { }

    Optional(const T& value)
        : m_value(value)
        , m_hasValue(true)
    {
    }

    Optional(T&& value) noexcept(std::is_nothrow_move_constructible_v<T>)
        : m_value(std::move(value))
        , m_hasValue(true)
    {
    }

    // A copy of the pointee, or empty for a null pointer.
    explicit Optional(const T* pointer)
    {
        if (pointer != nullptr) {
            construct(*pointer);
        }
    }

    Optional(const Optional& other) requires std::is_copy_constructible_v<T>
    {
        if (other.m_hasValue) {
            construct(other.m_value);
        }
    }

    Optional(Optional&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
    {
        if (other.m_hasValue) {
            construct(std::move(other.m_value));
            other.reset();
        }
    }

    Optional& operator=(const Optional& other) requires std::is_copy_constructible_v<T> && std::is_copy_assignable_v<T>
    {
        if (this == &other) {
            return *this;
        }
        if (!other.m_hasValue) {
            reset();
        } else if (m_hasValue) {
            m_value = other.m_value;
        } else {
            construct(other.m_value);
        }
        return *this;
    }

    Optional& operator=(Optional&& other) noexcept(
        std::is_nothrow_move_constructible_v<T>&& std::is_nothrow_move_assignable_v<T>)
    {
        if (this == &other) {
            return *this;
        }
        if (!other.m_hasValue) {
            reset();
        } else {
            if (m_hasValue) {
                m_value = std::move(other.m_value);
            } else {
                construct(std::move(other.m_value));
            }
            other.reset();
        }
        return *this;
    }

    ~Optional() { reset(); }

    [[nodiscard]] bool hasValue() const noexcept { return m_hasValue; }

    // Throw BadOptionalAccess when empty.
    [[nodiscard]] T& value() &
    {
        throwIfEmpty();
        return m_value;
    }

    [[nodiscard]] const T& value() const&
    {
        throwIfEmpty();
        return m_value;
    }

    [[nodiscard]] T&& value() &&
    {
        throwIfEmpty();
        return std::move(m_value);
    }

    // For values that cannot be assigned: the old value goes first.
    template <typename... Args>
    T& emplace(Args&&... arguments)
    {
        reset();
        construct(std::forward<Args>(arguments)...);
        return m_value;
    }

    void reset() noexcept
    {
        if (m_hasValue) {
            std::destroy_at(std::addressof(m_value));
            m_hasValue = false;
        }
    }

    [[nodiscard]] friend bool operator==(const Optional& left, const Optional& right) requires requires(const T& value)
    {
        value == value;
    }
    {
        if (left.m_hasValue != right.m_hasValue) {
            return false;
        }
        return !left.m_hasValue || left.m_value == right.m_value;
    }

private:
    template <typename... Args>
    void construct(Args&&... arguments)
    {
        std::construct_at(std::addressof(m_value), std::forward<Args>(arguments)...);
        m_hasValue = true;
    }

    void throwIfEmpty() const
    {
        if (!m_hasValue) {
            throw BadOptionalAccess();
        }
    }

    // The value is alive only while the flag is set.
    union {
        T m_value;
    };
    bool m_hasValue = false;
};

} // namespace zel::fundamentals

namespace zel::fundamentals::internals {

// The text form of a value that may be missing. Specs:
//   {}                    the value, or "<NULL>" when empty
//   {:v}                  "true" or "false": whether there is a value
//   {:`text`}             the value, or the text when empty
//   {:`text`prefix{:spec}suffix}
//                         prefix, the value laid out with its own spec, suffix; the text when empty
// The texts point into the format string, which outlives the formatting call.
template <typename T>
class OptionalFormatter {
public:
    enum class Mode : std::uint8_t {
        Default = 0,
        CustomNullText = 1,
        HasValueFlag = 2,
    };

    constexpr auto parse(fmt::format_parse_context& context) -> decltype(context.begin())
    {
        auto position = context.begin();
        const auto end = context.end();
        if (position == end || *position == '}') {
            return position;
        }
        if (*position == 'v') {
            m_mode = Mode::HasValueFlag;
            return ++position;
        }
        if (*position != '`') {
            throw fmt::format_error("Unknown format specifier.");
        }
        m_mode = Mode::CustomNullText;
        const auto nullTextBegin = ++position;
        while (position != end && *position != '`' && *position != '}') {
            ++position;
        }
        if (position == end || *position == '}') {
            throw fmt::format_error("No closing delimiter when formatting Optional<T>");
        }
        m_nullText = textBetween(nullTextBegin, position);
        ++position;
        if (position == end || *position == '}') {
            return position;
        }

        m_hasInnerFormat = true;
        const auto prefixBegin = position;
        while (position != end && *position != '{' && *position != '}') {
            ++position;
        }
        m_prefix = textBetween(prefixBegin, position);
        if (position == end || *position == '}') {
            // No braces for the value: it takes its default form after the prefix. Going on
            // would read the rest of the format string as this field's suffix.
            context.advance_to(position);
            m_inner.parse(context);
            return position;
        }
        while (position != end && *position != ':' && *position != '}') {
            ++position;
        }
        if (position != end && *position == ':') {
            ++position;
        }
        context.advance_to(position);
        position = m_inner.parse(context);
        if (position == end || *position != '}') {
            throw fmt::format_error("unknown format specifier");
        }
        const auto suffixBegin = ++position;
        while (position != end && *position != '}') {
            ++position;
        }
        m_suffix = textBetween(suffixBegin, position);
        return position;
    }

    // The value, or null when empty.
    template <typename FormatContext>
    auto formatValue(const T* value, FormatContext& context) const -> decltype(context.out())
    {
        switch (m_mode) {
        case Mode::Default:
        case Mode::CustomNullText:
            if (value == nullptr) {
                return fmt::format_to(context.out(), "{}", m_nullText);
            }
            if (!m_hasInnerFormat) {
                return fmt::format_to(context.out(), "{}", *value);
            }
            context.advance_to(fmt::format_to(context.out(), "{}", m_prefix));
            // Some formatters format through a non-const member; fmt builds every formatter as a
            // modifiable object, so the cast is sound.
            context.advance_to(const_cast<fmt::formatter<T>&>(m_inner).format(*value, context));
            return fmt::format_to(context.out(), "{}", m_suffix);
        case Mode::HasValueFlag:
            return fmt::format_to(context.out(), "{}", value != nullptr);
        }
        throw fmt::format_error("Unknown formatting mode.");
    }

private:
    static constexpr std::string_view textBetween(const char* begin, const char* end) noexcept
    {
        return {begin, static_cast<std::size_t>(end - begin)};
    }

    Mode m_mode = Mode::Default;
    std::string_view m_nullText = "<NULL>";
    bool m_hasInnerFormat = false;
    std::string_view m_prefix;
    std::string_view m_suffix;
    fmt::formatter<T> m_inner;
};

} // namespace zel::fundamentals::internals

template <typename T>
struct fmt::formatter<zel::fundamentals::Optional<T>> : zel::fundamentals::internals::OptionalFormatter<T> {
    template <typename FormatContext>
    auto format(const zel::fundamentals::Optional<T>& optional, FormatContext& context) const -> decltype(context.out())
    {
        return this->formatValue(optional.hasValue() ? &optional.value() : nullptr, context);
    }
};
