#pragma once

#include "zel/error_handling/TracedError.h"

namespace zel::configuration {

// The game installation's configuration file is missing, unreadable or does not describe a usable
// installation. Made with a caught exception, that exception is its root exception.
class ConfigurationParsingError : public error_handling::TracedError {
public:
    using TracedError::TracedError;
};

} // namespace zel::configuration
