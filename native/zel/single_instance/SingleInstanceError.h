#pragma once

#include "zel/error_handling/TracedError.h"

namespace zel::single_instance {

// The guard of a program's single instance could not be taken or asked.
class SingleInstanceError : public error_handling::TracedError {
public:
    using TracedError::TracedError;
};

} // namespace zel::single_instance
