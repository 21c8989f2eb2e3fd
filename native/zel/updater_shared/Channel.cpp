/*
 * Reduces a channel name to one that can stand in a request path, or to a fixed fallback.
 */
#include "zel/updater_shared/Channel.h"

#include <algorithm>

namespace zel::updater_shared {

std::string validateChannel(const std::string& channel)
{
    constexpr std::size_t longestChannel = 64;
    // Explicit ranges, because std::isalnum depends on the locale and is undefined for a negative
    // char.
    const auto allowed = [](char character) {
        return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
            || (character >= '0' && character <= '9') || character == '-';
    };
    if (channel.empty() || channel.size() > longestChannel || !std::all_of(channel.begin(), channel.end(), allowed)) {
        return "master";
    }
    return channel;
}

} // namespace zel::updater_shared
