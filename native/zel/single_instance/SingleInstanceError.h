#pragma once

#include "zel/error_handling/TracedError.h"

namespace zel::single_instance {

// The guard of a program's single instance could not be taken or asked.
class SingleInstanceError : public error_handling::TracedError {
public:
    using TracedError::TracedError;
};

// The named mutex is held by another holder: another instance runs.
class GlobalMutexHeld : public SingleInstanceError {
public:
    using SingleInstanceError::SingleInstanceError;
};

} // namespace zel::single_instance
