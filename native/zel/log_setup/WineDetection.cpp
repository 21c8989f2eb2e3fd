#include "zel/log_setup/WineDetection.h"

#include <dlfcn.h>

namespace zel::service_library {
namespace {

WineDetection askForWine() noexcept
{
    try {
        using VersionFunction = const char* (*)();
        // The layer exports this function from its core library when it hosts the process.
        void* symbol = ::dlsym(RTLD_DEFAULT, "wine_get_version");
        if (symbol == nullptr) {
            return {};
        }
        const auto function = reinterpret_cast<VersionFunction>(symbol);
        const char* version = function();
        return {true, version != nullptr ? version : ""};
    } catch (...) {
        return {};
    }
}

} // namespace

const WineDetection& detectWine() noexcept
{
    static const WineDetection detection = askForWine();
    return detection;
}

} // namespace zel::service_library
