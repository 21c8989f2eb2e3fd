#pragma once

#include "zel/service_library/UniqueHolder.h"

namespace zel::service_library {

// Closes a file descriptor. A negative value holds nothing and is left alone; 0 is a descriptor
// like any other. A failed close is logged with the system's error code and not retried.
struct HandleDeleter {
    using Value = int;
    static constexpr int emptyValue = -1;

    void operator()(int& descriptor) const noexcept;
};

using FileDescriptor = UniqueHolder<HandleDeleter>;

} // namespace zel::service_library
