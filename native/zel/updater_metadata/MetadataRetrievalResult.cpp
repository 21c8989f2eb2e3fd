/*
 * Turns a retrieval result into its name for texts and logs, by a switch with one case per
 * enumerator.
 */
#include "zel/updater_metadata/MetadataRetrievalResult.h"

#include "zel/fundamentals/StrongEnumeration.h"

namespace zel::updater_metadata {

std::string retrievalResultName(MetadataRetrievalResult result)
{
    // There is no default case, so compilers can warn when a new enumerator has no name here.
    switch (result) {
    case MetadataRetrievalResult::Unknown:
        return "Unknown";
    case MetadataRetrievalResult::OK:
        return "OK";
    case MetadataRetrievalResult::Timeout:
        return "Timeout";
    case MetadataRetrievalResult::ParsingError:
        return "ParsingError";
    case MetadataRetrievalResult::OtherError:
        return "OtherError";
    case MetadataRetrievalResult::FirewallSuspected:
        return "FirewallSuspected";
    case MetadataRetrievalResult::InvalidManifestSignature:
        return "InvalidManifestSignature";
    }
    // Reached only by a number cast to the type without being one of its values; this call throws,
    // so the function never ends without a return value.
    fundamentals::throwUnrecognisedConversion("MetadataRetrievalResult", fundamentals::toUnderlying(result));
}

} // namespace zel::updater_metadata
