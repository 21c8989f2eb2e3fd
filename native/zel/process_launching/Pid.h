#pragma once

#include <fmt/format.h>

#include <compare>
#include <cstdint>

namespace zel::process_launching {

// A process identifier as the launcher, the process queries and the lock files pass it around.
// 0 stands for no process.
class Pid {
public:
    constexpr Pid() noexcept = default;
    constexpr explicit Pid(std::uint32_t value) noexcept
        : m_value(value)
    {
    }

    [[nodiscard]] constexpr std::uint32_t value() const noexcept { return m_value; }
    [[nodiscard]] constexpr bool isNone() const noexcept { return m_value == 0; }

    friend constexpr auto operator<=>(const Pid&, const Pid&) noexcept = default;

private:
    std::uint32_t m_value = 0;
};

} // namespace zel::process_launching

// The unsigned decimal number.
template <>
struct fmt::formatter<zel::process_launching::Pid> : fmt::formatter<std::uint32_t> {
    template <typename FormatContext>
    auto format(const zel::process_launching::Pid& pid, FormatContext& context) const
    {
        return fmt::formatter<std::uint32_t>::format(pid.value(), context);
    }
};
