#include "zel/service_library/OperatingSystemBitness.h"

#include <sys/utsname.h>

#include <string_view>

namespace zel::service_library {

fundamentals::OsBitness operatingSystemBitness() noexcept
{
    if constexpr (sizeof(void*) == 8) {
        return fundamentals::OsBitness::Bits64;
    } else {
        // A failed question counts as a 32-bit system.
        utsname name{};
        if (::uname(&name) != 0) {
            return fundamentals::OsBitness::Bits32;
        }
        const std::string_view machine{name.machine};
        return machine.find("64") != std::string_view::npos ? fundamentals::OsBitness::Bits64
                                                            : fundamentals::OsBitness::Bits32;
    }
}

} // namespace zel::service_library
