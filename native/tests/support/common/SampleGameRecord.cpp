#include "tests/support/common/SampleGameRecord.h"

#include "tests/support/common/Waiting.h"

#include <fstream>
#include <sstream>

namespace zel::test_support {

std::string waitForSampleGameStarts(const std::string& recordPath)
{
    std::string contents;
    // The file appears before its line is written: a whole line ends with its newline.
    const bool recorded = pollUntil([&] {
        std::ifstream file(recordPath);
        std::stringstream read;
        read << file.rdbuf();
        contents = read.str();
        return !contents.empty() && contents.back() == '\n';
    });
    return recorded ? contents : std::string();
}

} // namespace zel::test_support
