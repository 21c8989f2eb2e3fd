/*
 * Turns exit statuses into checked codes, and codes into decimal text.
 */
#include "zel/fundamentals/ReturnCode.h"

#include <fmt/format.h>

#include <stdexcept>

namespace zel::fundamentals {

ReturnCode toReturnCode(int value)
{
    // The low byte is reinterpreted as signed: 253 becomes -3, a code, while 241 becomes -15,
    // which is none and throws.
    const auto lowByte = static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<unsigned int>(value) & 0xFFU));
    if (!isReturnCode(lowByte)) {
        throw std::logic_error(fmt::format("Unrecognized ReturnCode value: {}", static_cast<int>(lowByte)));
    }
    return static_cast<ReturnCode>(lowByte);
}

std::string formatReturnCodeNumber(ReturnCode code)
{
    return fmt::format("{}", static_cast<int>(code));
}

} // namespace zel::fundamentals
