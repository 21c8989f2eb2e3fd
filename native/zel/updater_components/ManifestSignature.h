#pragma once

// The check of a manifest's detached signature once its ".sig" file has been fetched. The fetch
// itself belongs to the manifest client; its outcome arrives here as plain values.

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::updater_components {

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

// The signature text when the fetch succeeded and the body has the form of Base64 text (line breaks
// allowed). Throws TracedError otherwise.
[[nodiscard]] std::string acceptSignatureText(MetadataRetrievalResult fetchResult, std::string body);

// True only when the fetched signature verifies over the manifest bytes exactly as received.
// Never throws: every failure is logged and means "not valid".
[[nodiscard]] bool checkFetchedManifestSignature(
    MetadataRetrievalResult fetchResult, std::string signatureBody, std::string_view manifestText) noexcept;

} // namespace zel::updater_components
