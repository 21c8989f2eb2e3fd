#pragma once

// Checking for, creating, reading, writing and finding files and folders, and reading the product
// version of an executable. Queries and best-effort operations answer a bool or an empty Optional
// and log why; operations that must succeed throw FileError or DirectoryError. Texts are UTF-8.
// No state is kept between calls; any thread may call them.

#include "zel/file_system/Path.h"
#include "zel/fundamentals/optional/Optional.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::file_system {

// How deep findFiles looks.
enum class SearchMode : int {
    // Only the given folder.
    CurrentFolder = 0,
    // The folder and every folder below it, following links.
    Recursive = 1,
    // The folder; when nothing matches there, the folders below it level by level, each branch
    // down to its first folder with matches.
    BreadthFirst = 2,
};

// Something is there and it is a folder. An empty text is logged and answers false.
[[nodiscard]] bool directoryExists(const std::string& path);

// Something is there and it is a regular file. Also takes a "file" URL. An empty text is logged
// and answers false.
[[nodiscard]] bool fileExists(const std::string& path);

// True also when the text names no folder. Throws StringError for a text that is not UTF-8.
[[nodiscard]] bool isDirectoryEmpty(const std::string& path);

// Makes the folder and its missing parents exist. Throws DirectoryError, also when a file is in
// the way.
void createDirectories(const std::string& path);

// Makes the folder of the file exist; a file in its place is removed first. Logs and answers
// false when it cannot.
[[nodiscard]] bool CreateDirectoryForFile(const std::string& filePath);

// Makes an empty file exist at the path, with its folder. An existing empty file is left alone;
// one with content is replaced. Throws DirectoryError or FileError.
void createFile(const std::string& path);

// Makes the file hold exactly the bytes, creating it (and its folder) when missing. Logs and
// answers false when the file cannot be opened, written or closed; the errors of createFile pass
// through.
[[nodiscard]] bool WriteToFile(const std::string& path, const void* bytes, std::size_t length);

// The whole content; empty when the path names no readable regular file.
[[nodiscard]] fundamentals::Optional<std::string> readFile(const std::string& path);

// Files whose names match one of the wildcard patterns ("*", "?"; case does not matter), hidden
// ones included, in the order the file system lists them, at most `maximum` of them (0: no
// limit). Names that cannot make a Path are left out with a warning.
[[nodiscard]] std::vector<Path> findFiles(
    const std::string& folder, const std::vector<std::string>& patterns, SearchMode mode, std::uint16_t maximum);

// The first file of that name in the folder or below it.
[[nodiscard]] fundamentals::Optional<Path> findFile(const std::string& folder, const std::string& name);

// The paths of the folder's direct subfolders that are not hidden.
[[nodiscard]] std::vector<std::string> listSubdirectories(const std::string& folder);

// The "ProductVersion" text of an executable image's version resource, for its first
// translation. Throws FileError when there is none, StringError for a text that is not UTF-8.
[[nodiscard]] std::string readProductVersion(const std::string& path);

} // namespace zel::file_system
