/*
 * Builds the messages of the error types for files, folders and attributes. Each constructor picks
 * a lead text, has composeErrorMessage join it with path and reason, and hands the result to
 * TracedError, along with the cause where there is one.
 */
#include "zel/file_system/AttributeError.h"
#include "zel/file_system/DirectoryError.h"
#include "zel/file_system/FileError.h"
#include "zel/file_system/internals/ErrorMessage.h"

namespace zel::file_system {
namespace {

// The leads end in an open quote, which composeErrorMessage closes after the path.
constexpr const char* fileLead = "Failed performing an operation upon the file '";
constexpr const char* directoryLead = "Failed performing an operation upon the directory '";
constexpr const char* attributeLead = "Failed setting flag on file '";

} // namespace

std::string internals::composeErrorMessage(const char* lead, const std::string& path, const std::string& reason)
{
    std::string message = lead + path + "'.";
    // Without a reason the message ends after the path: the attribute lead and "/a" give "Failed
    // setting flag on file '/a'."
    if (!reason.empty()) {
        message += "\nSpecific Reason: " + reason;
    }
    return message;
}

FileError::FileError(const std::string& path, const std::string& reason)
    : TracedError(internals::composeErrorMessage(fileLead, path, reason))
{
}

// The cause is passed on by itself; its text does not enter the message composed here.
FileError::FileError(const std::string& path, const std::string& reason, const std::exception& cause)
    : TracedError(internals::composeErrorMessage(fileLead, path, reason), cause)
{
}

DirectoryError::DirectoryError(const std::string& path, const std::string& reason)
    : TracedError(internals::composeErrorMessage(directoryLead, path, reason))
{
}

DirectoryError::DirectoryError(const std::string& path, const std::string& reason, const std::exception& cause)
    : TracedError(internals::composeErrorMessage(directoryLead, path, reason), cause)
{
}

AttributeError::AttributeError(const std::string& path, const std::string& reason)
    : TracedError(internals::composeErrorMessage(attributeLead, path, reason))
{
}

} // namespace zel::file_system
