/*
 * Gives each ElevationMode its enumerator's name as text; the switch has no default, so a compiler
 * can warn about an enumerator left out.
 */
#include "zel/process_launching/ElevationMode.h"

namespace zel::fundamentals {

template <>
std::string toValueName<process_launching::ElevationMode>(process_launching::ElevationMode value)
{
    using process_launching::ElevationMode;
    switch (value) {
    case ElevationMode::Elevate:
        return "Elevate";
    case ElevationMode::ElevateAllowSystemImpersonation:
        return "ElevateAllowSystemImpersonation";
    case ElevationMode::DontChange:
        return "DontChange";
    case ElevationMode::Deelevate:
        return "Deelevate";
    }
    // Reached by a number cast to the type without matching an enumerator, such as 7.
    throwUnrecognisedConversion("ElevationMode", toUnderlying(value));
}

} // namespace zel::fundamentals
