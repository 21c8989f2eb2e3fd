#pragma once

#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QMetaType>

#include <fmt/format.h>

#include <compare>
#include <cstdint>

namespace zel::http {

// A transfer rate. Travels in queued signals.
struct BytesPerSecond {
    std::uint64_t value = 0;

    friend auto operator<=>(const BytesPerSecond&, const BytesPerSecond&) = default;
};

// Registers the type with Qt under "zel::http::BytesPerSecond" on the first call; returns its id.
// Any thread.
int registerBytesPerSecondMetaType();

} // namespace zel::http

Q_DECLARE_METATYPE(zel::http::BytesPerSecond)

// "{} bytes/s".
template <>
struct fmt::formatter<zel::http::BytesPerSecond> {
    constexpr auto parse(fmt::format_parse_context& context) -> decltype(context.begin())
    {
        if (context.begin() != context.end() && *context.begin() != '}') {
            throw fmt::format_error("invalid format specifier");
        }
        return context.begin();
    }

    template <typename FormatContext>
    auto format(const zel::http::BytesPerSecond& speed, FormatContext& context) const -> decltype(context.out())
    {
        return fmt::format_to(context.out(), "{} bytes/s", speed.value);
    }
};
