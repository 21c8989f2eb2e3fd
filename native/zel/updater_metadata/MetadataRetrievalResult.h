#pragma once

#include <cstdint>
#include <string>

namespace zel::updater_metadata {

// The outcome of fetching an update text (a manifest or its signature) and of checking it.
enum class MetadataRetrievalResult : std::int32_t {
    Unknown = 0,
    OK = 1,
    Timeout = 2,
    ParsingError = 3,
    OtherError = 4,
    FirewallSuspected = 5,
    InvalidManifestSignature = 6,
};

// The value's name. Throws std::logic_error for a number that is no result.
[[nodiscard]] std::string retrievalResultName(MetadataRetrievalResult result);

} // namespace zel::updater_metadata
