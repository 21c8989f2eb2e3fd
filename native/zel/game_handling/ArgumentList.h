#pragma once

// The log form of an argument list: every element in single quotes, joined by ", " ('a', 'b';
// an empty list gives ''). Values are written as they are: shorten credentials first.

#include "zel/fundamentals/text/TextFormatters.h"

#include <QtCore/QStringList>

#include <fmt/format.h>

#include <string>

template <>
struct fmt::formatter<QStringList> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const QStringList& arguments, FormatContext& context) const -> decltype(context.out())
    {
        std::string text;
        if (arguments.isEmpty()) {
            text = "''";
        }
        for (const QString& argument : arguments) {
            if (!text.empty()) {
                text += ", ";
            }
            text += '\'';
            text += argument.toUtf8().toStdString();
            text += '\'';
        }
        return fmt::formatter<std::string_view>::format(text, context);
    }
};
