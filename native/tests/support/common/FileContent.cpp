#include "tests/support/common/FileContent.h"

#include <fstream>
#include <sstream>

namespace zel::test_support {

std::string fileContent(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

} // namespace zel::test_support
