#pragma once

#include "zel/error_handling/TracedError.h"

namespace zel::fundamentals::language {

// A language code that neither the table's codes nor the legacy codes know.
class UnknownLanguageError : public error_handling::TracedError {
public:
    using TracedError::TracedError;
};

} // namespace zel::fundamentals::language
