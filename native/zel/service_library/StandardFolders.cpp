#include "zel/service_library/StandardFolders.h"

#include "zel/fundamentals/text/StringError.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"

#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <Poco/Path.h>

#include <fmt/format.h>

namespace zel::service_library {
namespace {

namespace folders = platform::known_folders;

// Throws StringError, naming the folder, unless the text is UTF-8, as every path text of the
// system must be.
void checkUtf8(const std::string& text)
{
    try {
        static_cast<void>(fundamentals::toWideString(text));
    } catch (const fundamentals::StringError&) {
        throw fundamentals::StringError(
            fmt::format("The folder '{}' is not UTF-8.", fundamentals::escapeControlCharacters(text)));
    }
}

} // namespace

std::string shellFolderPath(int folder, const char* fallbackVariable)
{
    const folders::FolderAnswer answer = folders::knownFolders().legacyFolder(folder);
    if (answer.status == folders::statusOk) {
        checkUtf8(answer.path);
        return answer.path;
    }
    return Poco::Environment::get(fallbackVariable);
}

std::string knownFolderIdText(const Guid& id)
{
    const auto& tail = id.data4;
    return fmt::format("{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}", id.data1, id.data2,
        id.data3, tail[0], tail[1], tail[2], tail[3], tail[4], tail[5], tail[6], tail[7]);
}

std::string knownFolderPath(const Guid& id)
{
    const folders::FolderAnswer answer = folders::knownFolders().knownFolder(id);
    if (answer.status != folders::statusOk) {
        logging::logError(
            "Failed to get known directory path for Folder ID '{}', error {}.", knownFolderIdText(id), answer.status);
        return {};
    }
    try {
        checkUtf8(answer.path);
    } catch (const fundamentals::StringError& error) {
        const Poco::DataFormatException conversionError(error.message());
        logging::logErrorWithPocoException(
            conversionError, "Failed to convert known directory path for Folder ID '{}'.", knownFolderIdText(id));
        return {};
    }
    return answer.path;
}

std::string commonNivDirectory()
{
    // The expanded path is what is used: a name given through "$HOME", "~" or another variable is
    // UTF-8 only when what those stand for is.
    const std::string common = Poco::Path::expand(shellFolderPath(folders::CSIDL_COMMON_APPDATA, "ALLUSERSPROFILE"));
    checkUtf8(common);
    return common + "/NIV.com";
}

std::string commonVessaDirectory()
{
    return commonNivDirectory() + "/Vessa";
}

} // namespace zel::service_library
