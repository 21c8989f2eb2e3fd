/*
 * Maps each vendor to its name in a switch without a default; a number outside the three
 * enumerators falls through to the throw after it.
 */
#include "zel/system_environment/GpuVendors.h"

namespace zel::fundamentals {

template <>
std::string toValueName<system_environment::GpuVendors>(system_environment::GpuVendors value)
{
    using system_environment::GpuVendors;
    switch (value) {
    case GpuVendors::Nvidia:
        return "Nvidia";
    case GpuVendors::Amd:
        return "Amd";
    case GpuVendors::Intel:
        return "Intel";
    }
    throwUnrecognisedConversion("GpuVendors", toUnderlying(value));
}

} // namespace zel::fundamentals
