#pragma once

#include "zel/error_handling/TracedError.h"

namespace zel::launcher {

// launcher.ini refused by the settings door as the application is built (changes of another
// thread to it wait for a writer that keeps its lock): the launcher cannot start.
struct SettingsRefusedError : error_handling::TracedError {
    using TracedError::TracedError;
};

} // namespace zel::launcher
