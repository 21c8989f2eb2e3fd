#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// PE images store their numbers little-endian. Callers check the bounds first.
namespace platform::pe_version::internals {

[[nodiscard]] inline std::uint16_t u16At(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

[[nodiscard]] inline std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(u16At(bytes, offset))
        | (static_cast<std::uint32_t>(u16At(bytes, offset + 2)) << 16);
}

} // namespace platform::pe_version::internals
