/*
 * Reads a small /proc file whole and picks the state, flags and start time out of a stat line by
 * counting fields; a failure at any step, from the opening to a missing field, comes out as an
 * empty text or no value.
 */
#include "zel/lock_writers/internals/ProcFiles.h"

#include "zel/file_system/FileDescriptors.h"

#include <sstream>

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

std::optional<ProcessStat> processStat(const std::string& path)
{
    const std::string stat = procText(path);
    // The last ')' ends the name whatever it holds: "7 (a) b) S 1" leaves " S 1", so the state is
    // the first word read.
    const auto nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(nameEnd + 1));
    ProcessStat read;
    // Fields 3 to 8 end with the state's, 10 to 21 with the flags'.
    std::string skipped;
    if (!(fields >> read.state)) {
        return std::nullopt;
    }
    for (int field = 4; field < 9 && fields >> skipped; ++field) { }
    if (!(fields >> read.flags)) {
        return std::nullopt;
    }
    for (int field = 10; field < 22 && fields >> skipped; ++field) { }
    if (!(fields >> read.startTicks)) {
        return std::nullopt;
    }
    return read;
}

} // namespace zel::lock_writers::internals
