/*
 * Maps each abort reason to the spelling of its enumerator; a new reason needs its own case here.
 */
#include "zel/fundamentals/signals/AbortReason.h"

namespace zel::fundamentals {

template <>
std::string toValueName<AbortReason>(AbortReason value)
{
    switch (value) {
    case AbortReason::None:
        return "None";
    case AbortReason::ClientShutdown:
        return "ClientShutdown";
    case AbortReason::UserRequestedSuspend:
        return "UserRequestedSuspend";
    case AbortReason::UserRequestedDelete:
        return "UserRequestedDelete";
    case AbortReason::AuthLost:
        return "AuthLost";
    case AbortReason::ProductUninstalled:
        return "ProductUninstalled";
    }
    // Reached only by a number without an enumerator, such as 6 cast to AbortReason, which is
    // reported with its value.
    throwUnrecognisedConversion("AbortReason", toUnderlying(value));
}

} // namespace zel::fundamentals
