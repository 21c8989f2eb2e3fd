#pragma once

#include "platform/pe_version/PeVersion.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::pe_version::internals {

class ImageSource;

// The bytes of the version resource, or why there are none.
struct LocatedResource {
    std::vector<std::uint8_t> bytes;
    Failure failure = Failure::None;
    int systemError = 0;
    std::string detail;
};

// A version resource is at most this long: its root block's length is a 16-bit number.
inline constexpr std::size_t maximumVersionResourceSize = 0xFFFF;

// Walks the image headers, the section table and the resource tree to the version resource
// (type 16, name 1, the language-neutral entry or else the first one) and reads its bytes,
// at most maximumVersionResourceSize of them.
[[nodiscard]] LocatedResource locateVersionResource(const ImageSource& source);

} // namespace platform::pe_version::internals
