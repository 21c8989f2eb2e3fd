#include "zel/service_library/SharedConstants.h"

#include "zel/file_system/PathFunctions.h"
#include "zel/service_library/StandardFolders.h"

#include <fmt/format.h>

namespace zel::service_library {

std::string cannotStartLine(std::string_view programName, std::string_view reason)
{
    return fmt::format("{} cannot start. {}", programName, reason);
}

const std::string& vessaCommonDirectoryPath()
{
    static const std::string path = commonVessaDirectory();
    return path;
}

const std::string& vessaConfigFilePath()
{
    static const std::string path = file_system::joinPath(vessaCommonDirectoryPath(), vessaConfigFileName);
    return path;
}

const std::string& vessaEnvironmentFilePath()
{
    static const std::string path = file_system::joinPath(vessaCommonDirectoryPath(), "environment.json");
    return path;
}

const std::string& vessaStorageDirectoryPath()
{
    static const std::string path = file_system::joinPath(vessaCommonDirectoryPath(), "storage");
    return path;
}

} // namespace zel::service_library
