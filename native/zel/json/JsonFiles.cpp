#include "zel/json/JsonFiles.h"

#include "zel/file_system/FileAttributes.h"
#include "zel/file_system/FileDescriptors.h"
#include "zel/file_system/FileOperations.h"
#include "zel/file_system/Path.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/json/NonAsciiEscapes.h"
#include "zel/json/Parsing.h"
#include "zel/logging/Logging.h"
#include "zel/service_library/SharedConstants.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::json {
namespace {

// The new file a write fills before it renames it over the target: "." + name + "." + letters + suffix.
constexpr std::uint8_t newFileLetters = 8;
constexpr const char* newFileSuffix = ".tmp";

constexpr std::string_view writeFailedMessage = "Failed to write JSON to file '{}'.";

// Five spaces more per level, each member on a line of its own.
constexpr unsigned int writtenIndent = 5;

// No JSON file of ours comes near this; a larger one would only fill the memory.
constexpr std::size_t longestReadFile = 64 * 1024 * 1024;

// Throws the POCO exception for errno (access denied for EACCES and EPERM, ...).
[[noreturn]] void throwLastError(const std::string& path)
{
    Poco::File::handleLastError(path);
    throw Poco::FileException("unexpected success", path);
}

// An open new file, removed again unless it has been moved into place.
class NewFile {
public:
    NewFile(std::string path, int descriptor)
        : m_path(std::move(path))
        , m_descriptor(descriptor)
    {
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile()
    {
        if (!m_placed) {
            ::unlink(m_path.c_str());
        }
    }

    [[nodiscard]] const std::string& path() const noexcept { return m_path; }
    [[nodiscard]] file_system::Descriptor& descriptor() noexcept { return m_descriptor; }
    void placed() noexcept { m_placed = true; }

private:
    std::string m_path;
    file_system::Descriptor m_descriptor;
    bool m_placed = false;
};

// Makes the content last and closes the descriptor; throws the POCO exception for the target.
void syncAndClose(file_system::Descriptor& descriptor, const std::string& target)
{
    if (const int error = descriptor.syncAndClose(); error != 0) {
        errno = error;
        throwLastError(target);
    }
}

// Links are followed, so that the file they name gets the content and the link stays.
std::string resolvedTarget(const std::string& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            std::string target{resolved};
            std::free(resolved);
            return target;
        }
    }
    return path;
}

std::string folderOf(const std::string& path)
{
    const auto separator = path.rfind('/');
    if (separator == std::string::npos) {
        return ".";
    }
    return separator == 0 ? std::string{"/"} : path.substr(0, separator);
}

void writeAll(int descriptor, const std::string& content, const std::string& target)
{
    if (const int error = file_system::writeFully(descriptor, content.data(), content.size()); error != 0) {
        errno = error;
        throwLastError(target);
    }
}

// For a file the caller may write in a folder that takes no new file: written in place, which an
// interruption can leave short, but a failure is still reported.
void overwriteInPlace(const std::string& target, const std::string& content)
{
    file_system::Descriptor descriptor{::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)};
    if (descriptor.get() < 0) {
        throwLastError(target);
    }
    writeAll(descriptor.get(), content, target);
    syncAndClose(descriptor, target);
}

// Writes the content to a new file in the target's folder and renames it over the target. An
// existing target keeps its permissions (and its owner when root writes it); one the caller may
// not write is refused, as writing it in place would be.
void replaceFileContent(const std::string& path, const std::string& content)
{
    const std::string target = resolvedTarget(path);
    struct stat existing { };
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode)) {
            throw Poco::OpenFileException("the path is a folder", target);
        }
        if (::access(target.c_str(), W_OK) != 0) {
            throwLastError(target);
        }
    }
    const mode_t mode = exists ? (existing.st_mode & 07777) : 0666;

    const std::string name = target.substr(target.rfind('/') + 1);
    const std::string folder = folderOf(target);
    std::string newPath;
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0; ++attempt) {
        newPath = folder + "/." + name + "." + fundamentals::randomUppercaseLetters(newFileLetters) + newFileSuffix;
        descriptor = ::open(newPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor < 0 && exists && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            overwriteInPlace(target, content);
            return;
        }
        if (descriptor < 0 && (errno != EEXIST || attempt == 9)) {
            throwLastError(target);
        }
    }
    NewFile file(newPath, descriptor);
    if (exists) {
        if (::fchmod(file.descriptor().get(), mode) != 0) {
            throwLastError(target);
        }
        if (::geteuid() == 0) {
            // Best effort: the owner matters for the user's later writes, not for this content.
            static_cast<void>(::fchown(file.descriptor().get(), existing.st_uid, existing.st_gid));
        }
    }
    writeAll(file.descriptor().get(), content, target);
    syncAndClose(file.descriptor(), target);
    if (::rename(file.path().c_str(), target.c_str()) != 0) {
        throwLastError(target);
    }
    file.placed();
}

// The whole content of a regular file of at most longestReadFile bytes. Opened without waiting,
// so that a FIFO cannot hold the caller; a device or a folder is refused. Throws the POCO file
// exception that says why.
std::string readRegularFile(const std::string& path)
{
    const file_system::Descriptor descriptor{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (descriptor.get() < 0) {
        throwLastError(path);
    }
    struct stat status { };
    if (::fstat(descriptor.get(), &status) != 0) {
        throwLastError(path);
    }
    if (!S_ISREG(status.st_mode)) {
        throw Poco::OpenFileException("not a regular file", path);
    }
    if (static_cast<std::uint64_t>(status.st_size) > longestReadFile) {
        throw Poco::ReadFileException("larger than 64 MiB", path);
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(status.st_size));
    if (const int error = file_system::readToEnd(descriptor.get(), content, longestReadFile); error != 0) {
        errno = error;
        throwLastError(path);
    }
    // A file that grows while it is read is held to the same bound.
    if (content.size() > longestReadFile) {
        throw Poco::ReadFileException("larger than 64 MiB", path);
    }
    return content;
}

} // namespace

bool readObjectFromFile(Poco::JSON::Object::Ptr& object, const std::string& path)
{
    std::string content;
    try {
        content = readRegularFile(path);
    } catch (const Poco::Exception& exception) {
        logging::logErrorWithPocoException(
            exception, "Failed to read the content of file '{}'. It was expected to contain JSON.", path);
        return false;
    }
    if (content.empty()) {
        object = new Poco::JSON::Object;
        return true;
    }
    try {
        object = parseEscapedObject(content);
        return true;
    } catch (const Poco::Exception& exception) {
        logging::logErrorWithPocoException(exception, "Failed to parse following JSON from file '{}': {}.", path,
            internals::describeUnparsedText(content));
        return false;
    }
}

bool Serializer::Deserialize(const std::string& path, Poco::JSON::Object::Ptr& object)
{
    bool usable = false;
    try {
        const Poco::File file(path);
        usable = !path.empty() && file.exists() && !file.isDirectory();
    } catch (const Poco::Exception&) {
        usable = false; // a path that cannot even be examined is as good as missing
    }
    if (!usable) {
        logging::logError("File does not exist or directory path was passed to Serializer::Deserialize ('{}')", path);
        return false;
    }
    return readObjectFromFile(object, path);
}

void removeUnfinishedWrites(const std::string& folder) noexcept
{
    try {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            const bool unfinished = name.size() > 1 + newFileLetters + std::string_view(newFileSuffix).size()
                && name.starts_with('.') && name.ends_with(newFileSuffix) && entry.is_regular_file(error);
            if (unfinished) {
                std::filesystem::remove(entry.path(), error);
            }
        }
    } catch (const std::exception& exception) {
        logging::logWarning("Could not look for unfinished writes in '{}': {}", folder, exception.what());
    }
}

namespace {

std::string rendered(const Poco::JSON::Object& object)
{
    std::ostringstream text;
    object.stringify(text, writtenIndent, writtenIndent);
    return escapeNonAscii(text.str());
}

bool writeRendered(const std::string& content, const std::string& path, bool retryIfHidden)
{
    try {
        replaceFileContent(path, content);
        return true;
    } catch (const Poco::FileAccessDeniedException& exception) {
        logging::logErrorWithPocoException(exception, writeFailedMessage, path);
        if (retryIfHidden && file_system::isHidden(path)) {
            logging::logInformation("The JSON file '{}' is hidden, will attempt to unhide it and retry writing.", path);
            file_system::setHidden(path, false);
            return writeRendered(content, path, false);
        }
        return false;
    } catch (const Poco::Exception& exception) {
        logging::logErrorWithPocoException(exception, writeFailedMessage, path);
        return false;
    }
}

} // namespace

bool writeFile(const Poco::JSON::Object& object, const std::string& path, bool retryIfHidden)
{
    try {
        return writeRendered(rendered(object), path, retryIfHidden);
    } catch (const Poco::Exception& exception) {
        logging::logErrorWithPocoException(exception, writeFailedMessage, path);
        return false;
    }
}

std::size_t writeFiles(const Poco::JSON::Object& object, const std::vector<std::string>& paths)
{
    std::string content;
    try {
        content = rendered(object);
    } catch (const Poco::Exception& exception) {
        logging::logErrorWithPocoException(exception, writeFailedMessage, paths.empty() ? "" : paths.front());
        return 0;
    }
    std::size_t written = 0;
    while (written < paths.size() && writeRendered(content, paths[written], true)) {
        ++written;
    }
    return written;
}

template <typename T>
T readConfigValue(const std::string& key, T defaultValue)
{
    const std::string& path = service_library::vessaConfigFilePath();
    if (!file_system::fileExists(file_system::Path(path))) {
        return defaultValue;
    }
    try {
        Poco::JSON::Object::Ptr object;
        if (!Serializer::Deserialize(path, object) || !object->has(key)) {
            return defaultValue;
        }
        return object->get(key).convert<T>();
    } catch (const Poco::Exception& exception) {
        logging::logWarningWithPocoException(exception, "Could not read {} from: '{}'.", key, path);
        return defaultValue;
    }
}

template bool readConfigValue<bool>(const std::string& key, bool defaultValue);
template int readConfigValue<int>(const std::string& key, int defaultValue);

} // namespace zel::json
