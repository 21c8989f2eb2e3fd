/*
 * Builds the whole message before the base class is constructed, since TracedError is given the
 * finished text; an empty reason leaves out the second line.
 */
#include "zel/file_system/PathError.h"

namespace zel::file_system {
namespace {

std::string composeMessage(const std::string& path, const std::string& reason)
{
    std::string message = "Failed performing an operation upon the path '" + path + "'.";
    if (!reason.empty()) {
        message += "\nSpecific Reason: " + reason;
    }
    return message;
}

} // namespace

PathError::PathError(const std::string& path, const std::string& reason)
    : TracedError(composeMessage(path, reason))
{
}

} // namespace zel::file_system
