#include "zel/lock_writers/internals/ProcFiles.h"

#include "zel/file_system/FileDescriptors.h"

#include <fcntl.h>

namespace zel::lock_writers::internals {

std::string procText(const std::string& path)
{
    const file_system::Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (file.get() < 0 || file_system::readToEnd(file.get(), text, 4096) != 0) {
        return {};
    }
    return text;
}

std::istringstream statFieldsAfterName(const std::string& stat)
{
    const auto end = stat.rfind(')');
    return std::istringstream(end == std::string::npos ? std::string() : stat.substr(end + 1));
}

} // namespace zel::lock_writers::internals
