#pragma once

#include "platform/pe_version/PeVersion.h"

#include <cstdint>
#include <span>

namespace platform::pe_version::internals {

// Reads the product version of the first translation from the bytes of a version resource.
// On success `productVersion` holds the raw text; the caller converts it.
struct VersionText {
    std::u16string productVersion;
    Failure failure = Failure::None;
    std::string detail;
    std::optional<Translation> translation;
    std::optional<FixedFileInfo> fixedFileInfo;
};

[[nodiscard]] VersionText readVersionText(std::span<const std::uint8_t> resource);

} // namespace platform::pe_version::internals
