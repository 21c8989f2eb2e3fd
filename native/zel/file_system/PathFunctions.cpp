#include "zel/file_system/PathFunctions.h"

#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"

#include <Poco/Exception.h>
#include <Poco/Path.h>

#include <sys/stat.h>

namespace zel::file_system {
namespace {

// POCO reads a leading "~" as the home folder; here it is an ordinary name, as the system reads
// it. A leading "./" keeps it literal and leaves no trace in the written forms.
Poco::Path parseLiterally(const std::string& path)
{
    if (!path.empty() && path.front() == '~') {
        return Poco::Path("./" + path);
    }
    return Poco::Path(path);
}

} // namespace

bool exists(const std::string& path)
{
    if (path.empty()) {
        logging::logWarning("Empty path passed");
        return false;
    }
    // The same strictness as where the text is handed to the system in UTF-16.
    static_cast<void>(fundamentals::toWideString(path));
    // lstat, so that a link counts even when what it points to is gone.
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0;
}

std::string fileName(const std::string& path)
{
    try {
        return parseLiterally(path).getFileName();
    } catch (const Poco::Exception& exception) {
        logging::logErrorWithPocoException(exception, "Could not get filename from path: '{}.", path);
        return {};
    }
}

std::string parentDirectory(const std::string& path)
{
    // POCO makes "../" of an empty text; nothing contains "nothing".
    if (path.empty()) {
        return {};
    }
    try {
        return parseLiterally(path).parent().toString();
    } catch (const Poco::Exception& exception) {
        logging::logErrorWithPocoException(exception, "Could not get directory from path: '{}.", path);
        return {};
    }
}

std::string joinPath(const std::string& base, const std::string& relative)
{
    return parseLiterally(base).append(parseLiterally(relative)).toString();
}

std::string joinPath(const std::string& base, const char* relative)
{
    return joinPath(base, std::string(relative));
}

} // namespace zel::file_system
