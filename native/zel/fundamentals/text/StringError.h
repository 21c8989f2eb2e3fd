#pragma once

#include "zel/error_handling/TracedError.h"

#include <string>

namespace zel::fundamentals {

// Raised by the UTF-8/UTF-16 conversions; the message names the string operation that failed.
class StringError : public error_handling::TracedError {
public:
    explicit StringError(const std::string& message);
};

} // namespace zel::fundamentals
