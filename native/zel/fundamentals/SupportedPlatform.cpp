/*
 * Constructs platform identifiers, refusing empty text by an exception from the constructor, so
 * that no object comes into being.
 */
#include "zel/fundamentals/SupportedPlatform.h"

#include "zel/error_handling/TracedError.h"

namespace zel::fundamentals {
namespace {

void throwIfEmpty(const std::string& value)
{
    if (value.empty()) {
        throw error_handling::TracedError("Supported platform value cannot be empty");
    }
}

} // namespace

// Needs no check, as the constant is not empty.
SupportedPlatform::SupportedPlatform()
    : m_value(platforms::internals::unknownIdentifier)
{
}

SupportedPlatform::SupportedPlatform(const std::string& value)
    : m_value(value)
{
    throwIfEmpty(m_value);
}

SupportedPlatform::SupportedPlatform(std::string&& value)
    : m_value(std::move(value))
{
    // Tests the member, because the argument has already been moved from.
    throwIfEmpty(m_value);
}

} // namespace zel::fundamentals
