#pragma once

#include "zel/error_handling/TracedError.h"

namespace zel::fundamentals {

// Thrown by the checked access of an empty Optional.
class BadOptionalAccess : public error_handling::TracedError {
public:
    BadOptionalAccess();
};

} // namespace zel::fundamentals
