#pragma once

// The check of a manifest's detached signature once its ".sig" file has been fetched. The fetch
// itself belongs to the manifest client; its outcome arrives here as plain values.

#include "zel/updater_metadata/MetadataRetrievalResult.h"

#include <string>
#include <string_view>

namespace zel::updater_components {

using updater_metadata::MetadataRetrievalResult;
using updater_metadata::retrievalResultName;

// The signature text when the fetch succeeded and the body has the form of Base64 text (line breaks
// allowed). Throws TracedError otherwise.
[[nodiscard]] std::string acceptSignatureText(MetadataRetrievalResult fetchResult, std::string body);

// True only when the fetched signature verifies over the manifest bytes exactly as received.
// Never throws: every failure is logged and means "not valid".
[[nodiscard]] bool checkFetchedManifestSignature(
    MetadataRetrievalResult fetchResult, std::string signatureBody, std::string_view manifestText) noexcept;

} // namespace zel::updater_components
