#pragma once

#include "zel/error_handling/TracedError.h"

namespace zel::fundamentals {

// A wait ran out of time.
class TimeoutError : public error_handling::TracedError {
public:
    using TracedError::TracedError;
};

} // namespace zel::fundamentals
