/*
 * Puts one fixed sentence before each message that TracedError receives.
 */
#include "zel/fundamentals/text/StringError.h"

namespace zel::fundamentals {

StringError::StringError(const std::string& message)
    : TracedError("Failed performing an operation upon the string: " + message)
{
}

} // namespace zel::fundamentals
