#include "zel/file_system/FileOperations.h"

#include "platform/pe_version/PeVersion.h"
#include "zel/file_system/FileError.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/NamedLogger.h"

#include <fmt/format.h>

namespace zel::file_system {
namespace {

namespace pe_version = platform::pe_version;

// The reason for each step of the reading that can fail.
std::string failureReason(const std::string& path, const pe_version::ProductVersionResult& result)
{
    switch (result.failure) {
    case pe_version::Failure::NoVersionInformation:
        return fmt::format("Failed to get file version information size, error {}.", result.systemError);
    case pe_version::Failure::VersionInformationUnreadable:
        return fmt::format("Failed to get version information, error {}.", result.systemError);
    case pe_version::Failure::TranslationUnreadable:
        return fmt::format("Failed to read translation data from file '{}'.", path);
    case pe_version::Failure::NoTranslation:
        return "No translation data found.";
    case pe_version::Failure::ProductVersionUnreadable:
        return fmt::format("Failed to read ProductVersion string from file '{}'.", path);
    case pe_version::Failure::NoProductVersion:
    case pe_version::Failure::None:
        break;
    case pe_version::Failure::InvalidProductVersionText:
        // The text cannot be converted: the conversion's own error, as for any such text.
        static_cast<void>(fundamentals::toUtf8String(std::u16string(1, char16_t{0xD800})));
        break;
    }
    return "ProductVersion string not found.";
}

} // namespace

std::string readProductVersion(const std::string& path)
{
    // The same strictness as where the text is handed to the system in UTF-16.
    static_cast<void>(fundamentals::toWideString(path));
    pe_version::ProductVersionResult result = pe_version::readProductVersion(path);
    if (result.productVersion) {
        return std::move(*result.productVersion);
    }
    logging::fileSystemLogger.debug("No product version in '{}': {}", path, result.detail);
    throw FileError(path, failureReason(path, result));
}

} // namespace zel::file_system
