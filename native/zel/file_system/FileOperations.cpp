/*
 * Checks for, creates, reads and writes files and folders, mostly with Qt answering the questions,
 * Poco making the changes and a standard stream doing the reading. Writing runs as a chain:
 * WriteToFile calls createFile for a missing file, createFile calls CreateDirectoryForFile for the
 * folder, and only then are the bytes streamed. Along the chain the form of a failure changes: the
 * folder step answers false, createFile turns that into a DirectoryError, and WriteToFile lets it
 * pass while answering false for its own stream failures. A check and the use after it are
 * separate steps, so another process can change the path in between.
 */
#include "zel/file_system/FileOperations.h"

#include "zel/file_system/DirectoryError.h"
#include "zel/file_system/FileError.h"
#include "zel/file_system/FolderListing.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/fundamentals/text/StringError.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"
#include "zel/logging/NamedLogger.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>

#include <array>
#include <fstream>
#include <ios>

#include <sys/stat.h>

namespace zel::file_system {
namespace {

constexpr const char* couldNotWriteFile = "Could not write to file '{}'";

QFileInfo infoOf(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path));
}

// Whether the folder lists anything besides "." and "..", hidden entries included. A folder that
// cannot be listed is not known to be empty.
bool listsNoEntries(const std::string& folder)
{
    FolderListing listing(folder);
    return listing.isOpen() && !listing.next().has_value();
}

} // namespace

bool directoryExists(const std::string& path)
{
    if (path.empty()) {
        logging::logWarning("Empty path passed to directoryExists function");
        return false;
    }
    const QFileInfo info = infoOf(path);
    return info.exists() && info.isDir();
}

bool fileExists(const std::string& path)
{
    if (path.empty()) {
        logging::logWarning("Empty path passed to fileExists function");
        return false;
    }
    QString localPath = QString::fromStdString(path);
    const QUrl url(localPath);
    if (url.scheme() == QStringLiteral("file")) {
        localPath = url.toLocalFile();
    }
    const QFileInfo info(localPath);
    return info.exists() && info.isFile();
}

bool isDirectoryEmpty(const std::string& path)
{
    // The same strictness as where the text is handed to the system in UTF-16.
    static_cast<void>(fundamentals::toWideString(path));
    if (!directoryExists(path)) {
        return true;
    }
    return listsNoEntries(path);
}

void createDirectories(const std::string& path)
{
    try {
        Poco::File directory(path);
        // Asked before isDirectory, which throws in Poco for a path that does not exist.
        if (directory.exists()) {
            if (directory.isDirectory()) {
                logging::logInformation("Directory paths: '{}' already exists.", path);
                return;
            }
            throw DirectoryError(path, "The 'directory' already exists as a file.");
        }
        logging::logInformation("Creating directory paths: '{}'.", path);
        directory.createDirectories();
    } catch (const Poco::Exception& exception) {
        throw DirectoryError(path, "Could not create directory.", exception);
    }
}

bool CreateDirectoryForFile(const std::string& filePath)
{
    if (filePath.empty()) {
        logging::logWarning("Empty path passed to CreateDirectoryForFile function");
        return false;
    }
    std::string parent = parentDirectory(filePath);
    if (parent.empty()) {
        // A bare file name lies in the current folder.
        parent = ".";
    }
    // One look, through a link as the folder's use goes: it is there for nearly every file.
    if (struct stat status{}; ::stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return true;
    }
    Poco::File directory(parent);
    try {
        // The look above found no folder, so what exists here is taken to be in the way. The
        // removal is not recursive, and only this direct parent is cleared, not a file higher up
        // the path.
        if (directory.exists()) {
            logging::logWarning("Supplied directory path, {}, is in fact a file.", filePath);
            directory.remove();
        }
    } catch (const Poco::Exception& exception) {
        logging::logErrorWithPocoException(
            exception, "Could not create directory for file {}: Error removing file", filePath);
        return false;
    }
    try {
        directory.createDirectories();
    } catch (const Poco::Exception& exception) {
        logging::logErrorWithPocoException(
            exception, "Could not create directory for file {}: Error creating directory", filePath);
        return false;
    }
    return true;
}

void createFile(const std::string& path)
{
    if (!CreateDirectoryForFile(path)) {
        throw DirectoryError(path, "Failed to create directory for the file.");
    }
    try {
        Poco::File file(path);
        // isFile throws in Poco for a missing path, so exists comes first. A folder at the path is
        // not removed here; it goes on to the creation below, which reports it.
        if (file.exists() && file.isFile()) {
            if (file.getSize() == 0) {
                logging::logInformation(
                    "Attempting to create file {} which already exists with proper size; skipping", path);
                return;
            }
            logging::logInformation(
                "Attempting to create file '{}' which already existed with wrong size. Will remove the existing "
                "file first.",
                path);
            file.remove();
        }
        // Poco creates exclusively: it answers false when the path is already taken and throws for
        // other failures, which the catch below wraps. An older file therefore has to be removed
        // first.
        if (!file.createFile()) {
            throw FileError(path,
                std::string("Failed to create the file.")
                    + (file.exists() ? "The file exists." : "The file does not exist."));
        }
        Poco::FileStream stream(path, std::ios::out | std::ios::binary);
        stream.close();
        // Closing can fail without an exception, so the state of the stream is what tells.
        if (!stream.good()) {
            throw FileError(path, "Failed to resize the file. Possibly, out of disk space.");
        }
    } catch (const Poco::Exception& exception) {
        throw FileError(path, "Failed creating new file.", exception);
    }
    logging::fileSystemLogger.information("Created new file '{}' with size {} bytes.", path, 0);
}

bool WriteToFile(const std::string& path, const void* bytes, std::size_t length)
{
    if (path.empty()) {
        logging::logWarning("Empty path passed to WriteToFile function");
        return false;
    }
    // An existing file is not recreated, only truncated by the open below, so it keeps its
    // permissions and its hard links.
    if (!fileExists(path)) {
        createFile(path);
    }
    try {
        // Truncated, so that no byte of an earlier, longer content survives behind the new ones.
        Poco::FileOutputStream stream(path, std::ios::out | std::ios::binary | std::ios::trunc);
        stream.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(length));
        // Writing out what is still buffered; a failure of any step leaves the stream bad.
        stream.flush();
        stream.close();
        if (!stream.good()) {
            logging::logError("{}: writing or closing failed.", fmt::format(couldNotWriteFile, path));
            return false;
        }
    } catch (const Poco::FileException& exception) {
        logging::logErrorWithPocoException(exception, couldNotWriteFile, path);
        return false;
    }
    return true;
}

fundamentals::Optional<std::string> readFile(const std::string& path)
{
    if (!fileExists(path)) {
        return {};
    }
    try {
        // Only the check matters here; the converted text is dropped. A path that is not valid
        // UTF-8 ends as an empty answer rather than an exception, unlike in isDirectoryEmpty.
        static_cast<void>(fundamentals::toWideString(path));
    } catch (const fundamentals::StringError& error) {
        logging::logError("UTF-8/UTF-16 conversion failed for path '{}': {}", path, error.what());
        return {};
    }
    std::ifstream stream(path, std::ios::in | std::ios::binary);
    if (!stream.is_open() || stream.bad()) {
        return {};
    }
    std::string content;
    std::array<char, 65536> buffer{};
    // The stream turns a read error into its bad state; a partial content is no content.
    while (stream.read(buffer.data(), buffer.size()) || stream.gcount() > 0) {
        // The last block is usually short: read then fails, yet gcount still counts its bytes. A
        // file of 70000 bytes gives 65536, then 4464 with a failed read, then 0, which ends the
        // loop.
        content.append(buffer.data(), static_cast<std::size_t>(stream.gcount()));
    }
    // Reaching the end sets only the eof and fail bits, so bad singles out a real read error.
    if (stream.bad()) {
        return {};
    }
    // An empty file gives a held empty text, which differs from the empty Optional of a failure.
    return content;
}

} // namespace zel::file_system
