#pragma once

#include "zel/error_handling/TracedError.h"

namespace zel::sql_fundamentals_zel {

// A database could not be opened or used.
class GeneralDatabaseError : public error_handling::TracedError {
public:
    using TracedError::TracedError;
};

// A query failed inside the driver; the message is the driver's own text.
class InternalDatabaseError : public GeneralDatabaseError {
public:
    using GeneralDatabaseError::GeneralDatabaseError;
};

} // namespace zel::sql_fundamentals_zel
