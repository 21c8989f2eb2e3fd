#pragma once

// Text forms of Qt's strings, byte arrays, sizes and points and of std::error_code. Each takes the options of
// a std::string (fill, alignment, width, precision, type s or ?) and lays out its text with it.

#include <QtCore/QByteArray>
#include <QtCore/QPoint>
#include <QtCore/QSize>
#include <QtCore/QString>

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <system_error>

// The text as UTF-8.
template <>
struct fmt::formatter<QString> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const QString& text, FormatContext& context) const -> decltype(context.out())
    {
        const QByteArray utf8 = text.toUtf8();
        return fmt::formatter<std::string_view>::format(
            std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), context);
    }
};

// The bytes as they are.
template <>
struct fmt::formatter<QByteArray> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const QByteArray& bytes, FormatContext& context) const -> decltype(context.out())
    {
        return fmt::formatter<std::string_view>::format(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), context);
    }
};

// "(width x height)".
template <>
struct fmt::formatter<QSize> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const QSize& size, FormatContext& context) const -> decltype(context.out())
    {
        return fmt::formatter<std::string_view>::format(fmt::format("({} x {})", size.width(), size.height()), context);
    }
};

// "(x, y)".
template <>
struct fmt::formatter<QPoint> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const QPoint& point, FormatContext& context) const -> decltype(context.out())
    {
        return fmt::formatter<std::string_view>::format(fmt::format("({}, {})", point.x(), point.y()), context);
    }
};

// "message (value)", the message as the error's category words it.
template <>
struct fmt::formatter<std::error_code> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const std::error_code& error, FormatContext& context) const -> decltype(context.out())
    {
        return fmt::formatter<std::string_view>::format(
            fmt::format("{} ({})", error.category().message(error.value()), error.value()), context);
    }
};
