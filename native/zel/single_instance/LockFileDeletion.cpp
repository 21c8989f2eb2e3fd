/*
 * Removes lock files through the std::filesystem overloads that fill an error code, so a missing
 * file is no error; a real failure becomes a FileError in one function and a logged false in the
 * other.
 */
#include "zel/single_instance/LockFileDeletion.h"

#include "zel/file_system/FileError.h"
#include "zel/logging/Logging.h"

#include <filesystem>
#include <system_error>

namespace zel::single_instance::internals {

void deleteLockFile(const file_system::Path& path)
{
    std::error_code error;
    std::filesystem::remove(path.text(), error);
    if (error) {
        throw file_system::FileError(path, error.message());
    }
}

bool deleteLockFileOrDirectory(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) {
        logging::logError("Could not delete '{}': {}", path, error.message());
        return false;
    }
    // symlink_status does not follow links, so even a dangling link still here gives false.
    return !std::filesystem::exists(std::filesystem::symlink_status(path));
}

} // namespace zel::single_instance::internals
