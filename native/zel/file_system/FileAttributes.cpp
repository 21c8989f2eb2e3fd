/*
 * Reads and changes a file's attribute bits through the platform's attribute system, and its
 * permission flags through Qt. getAttributes is the one place that reads the bits: isReadOnly and
 * isHidden test a bit of its answer, and the setters go through changeAttributeBit, which reads,
 * compares and writes back. addFilePermissions lifts a read-only bit before it changes flags and
 * puts it back afterwards, while makeWritable clears it for good. The two questions about a bit
 * turn a failure into a logged false; the setters let it through as an exception.
 */
#include "zel/file_system/FileAttributes.h"

#include "platform/file_attributes/FileAttributes.h"
#include "zel/file_system/AttributeError.h"
#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"

#include <QtCore/QFile>

#include <fmt/format.h>

#include <exception>
#include <string_view>

namespace zel::file_system {
namespace {

namespace attributes = platform::file_attributes;

using QtPermissions = QFileDevice::Permissions;

// Write for group or other is never handed out.
constexpr std::uint32_t withheldFlags = QFileDevice::WriteGroup | QFileDevice::WriteOther;

// Multiplying moves the permission bit into the group of each class named: Write (0x2) times All
// (0x1111) is 0x2222, and taking off the withheld 0x0022 leaves 0x2200, owner and user.
QtPermissions permissionFlags(Permissions permissions, FileClass fileClass)
{
    const std::uint32_t flags = static_cast<std::uint32_t>(permissions) * static_cast<std::uint32_t>(fileClass);
    return QtPermissions(static_cast<int>(flags & ~withheldFlags));
}

// Writes the bits back with the one bit changed; answers false when it already had the value.
bool changeAttributeBit(const std::string& path, std::uint32_t bit, bool value, std::string_view failureReason)
{
    const std::uint32_t current = getAttributes(path);
    if (((current & bit) != 0) == value) {
        return false;
    }
    // The whole set of bits is written, so the others have to be carried over: with 0x3 read,
    // clearing 0x1 writes 0x2.
    const std::uint32_t wanted = value ? (current | bit) : (current & ~bit);
    const int error = attributes::fileAttributeSystem().setAttributes(path, wanted);
    if (error != 0) {
        throw AttributeError(path, fmt::format(fmt::runtime(failureReason), error));
    }
    return true;
}

} // namespace

std::uint32_t getAttributes(const std::string& path)
{
    // The same strictness as where the text is handed to the system in UTF-16.
    static_cast<void>(fundamentals::toWideString(path));
    const attributes::AttributeAnswer answer = attributes::fileAttributeSystem().attributes(path);
    if (answer.error != 0) {
        throw AttributeError(path, fmt::format("Could not get the current attributes, error code: {}.", answer.error));
    }
    return answer.attributes;
}

bool isReadOnly(const std::string& path) noexcept
{
    try {
        return (getAttributes(path) & attributes::FILE_ATTRIBUTE_READONLY) != 0;
    } catch (const std::exception& error) {
        logging::logError("Failed to determine read-only attribute, defaulting to false. {}", error.what());
        return false;
    }
}

void setReadOnly(const std::string& path, bool readOnly)
{
    if (!changeAttributeBit(path, attributes::FILE_ATTRIBUTE_READONLY, readOnly,
            "Could not set read-only attribute, error code: {}.")) {
        return;
    }
    logging::fileSystemLogger.information("The file '{}' read-only flag was {}set.", path, readOnly ? "" : "un");
}

bool isHidden(const std::string& path) noexcept
{
    try {
        return (getAttributes(path) & attributes::FILE_ATTRIBUTE_HIDDEN) != 0;
    } catch (const std::exception& error) {
        logging::logError("Failed to get hidden attribute. {}", error.what());
        return false;
    }
}

void setHidden(const std::string& path, bool hidden)
{
    static_cast<void>(changeAttributeBit(
        path, attributes::FILE_ATTRIBUTE_HIDDEN, hidden, "Could not set hidden attribute, error code: {}."));
}

bool isWritable(const std::string& path)
{
    const QtPermissions permissions = QFile::permissions(QString::fromStdString(path));
    // Qt reports no permissions for a missing file, so the owner test fails first and isReadOnly,
    // which would log an error, is not asked.
    return permissions.testFlag(QFileDevice::WriteOwner) && !isReadOnly(path);
}

void makeWritable(const std::string& path)
{
    // Cleared first, because addFilePermissions puts back a read-only bit that it finds set.
    setReadOnly(path, false);
    addFilePermissions(path, Permissions::Write, FileClass::All);
    logging::fileSystemLogger.information("The file '{}' is now {}writable by user, group, and other.", path, "");
}

void addFilePermissions(const std::string& path, Permissions permissions, FileClass fileClass)
{
    const bool wasReadOnly = isReadOnly(path);
    if (wasReadOnly) {
        setReadOnly(path, false);
    }
    // Stands ahead of the early return and the throw below, so that both end with the attribute
    // put back. It holds path by reference, which the caller keeps alive for the whole call.
    const fundamentals::NamedDeferredAction restore("Restore Read Only Attribute", [&path, wasReadOnly] {
        if (wasReadOnly) {
            setReadOnly(path, true);
        }
    });

    const auto value = static_cast<std::uint32_t>(permissions);
    const QtPermissions requested = permissionFlags(permissions, fileClass);
    QFile file(QString::fromStdString(path));
    const QtPermissions current = file.permissions();
    // Every requested flag has to be there: 0x6400 against a request of 0x2200 shares only 0x2000,
    // so the union 0x6600 is written.
    if ((current & requested) == requested) {
        logging::fileSystemLogger.information(
            "File '{}' already has the requested permissions ({:#x}) set.", path, value);
        return;
    }
    if (!file.setPermissions(current | requested)) {
        throw AttributeError(path,
            fmt::format("Could not add permissions '{:#x}': {} (code: {})", value, file.errorString().toStdString(),
                static_cast<int>(file.error())));
    }
    logging::fileSystemLogger.information("Added permissions '{:#x}' on file '{}'.", value, path);
}

} // namespace zel::file_system
