#pragma once

#include "zel/error_handling/TracedError.h"

#include <exception>
#include <string>

namespace Poco {
class Exception;
}

namespace zel::sql_fundamentals {

// Any failure of the database layer: a connection that cannot be opened, a statement that fails,
// a failed entity outcome, misuse of the store write lock.
class GeneralDatabaseError : public error_handling::TracedError {
public:
    using TracedError::TracedError;
};

// SQLite found the file damaged. Never retried.
class MalformedImageError : public GeneralDatabaseError {
public:
    MalformedImageError(std::string message, const std::exception& cause)
        : GeneralDatabaseError(std::move(message), cause)
    {
    }
};

// Whether the exception says that the database file is damaged.
[[nodiscard]] bool isMalformedImage(const Poco::Exception& exception);

} // namespace zel::sql_fundamentals
