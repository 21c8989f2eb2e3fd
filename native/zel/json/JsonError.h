#pragma once

#include "zel/error_handling/TracedError.h"

namespace zel::json {

// A JSON document lacks a field the reader needs, or a value has the wrong type. Made with the
// caught POCO exception, that exception is its root exception.
class JsonError : public error_handling::TracedError {
public:
    using TracedError::TracedError;
};

} // namespace zel::json
