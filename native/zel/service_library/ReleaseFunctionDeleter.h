#pragma once

#include "zel/logging/Logging.h"
#include "zel/service_library/UniqueHolder.h"

#include <utility>

namespace zel::service_library {

// Releases any other kind of system value through a function that answers 0 on success and the
// system's error code on failure. The empty value is never released; a failure is logged as
// "Failed to release <what>: error <code>." and not retried.
template <typename T>
struct ReleaseFunctionDeleter {
    using Value = T;
    using Release = int (*)(T) noexcept;

    const char* what = "value";
    T emptyValue{};
    Release release = nullptr;

    void operator()(T& value) const noexcept
    {
        if (value == emptyValue || release == nullptr) {
            return;
        }
        if (const int error = release(std::exchange(value, emptyValue)); error != 0) {
            logging::logError("Failed to release {}: error {}.", what, static_cast<unsigned>(error));
        }
    }
};

template <typename T>
using ReleasingHolder = UniqueHolder<ReleaseFunctionDeleter<T>>;

} // namespace zel::service_library
