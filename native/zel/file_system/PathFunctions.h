#pragma once

// Small queries on path texts. They take plain texts, so they serve Path values (through their
// text) as well as texts that were never validated.

#include <string>

namespace zel::file_system {

// Whether anything (file, folder or link, even a dangling one) is at the path. An empty text is
// logged as a warning and answers false. Throws StringError for a text that is not UTF-8.
[[nodiscard]] bool exists(const std::string& path);

// The last component: "b.txt" for "/a/b.txt", empty for a text that ends in a separator. Empty,
// with an error line, when the text cannot be parsed.
[[nodiscard]] std::string fileName(const std::string& path);

// The containing folder with a trailing separator: "/a/" for "/a/b.txt", "/" for "/a/". Empty,
// with an error line, when the text cannot be parsed.
[[nodiscard]] std::string parentDirectory(const std::string& path);

// The relative text below the base, the base read as a folder: "/a/b" and "c/d.txt" give
// "/a/b/c/d.txt".
[[nodiscard]] std::string joinPath(const std::string& base, const std::string& relative);
[[nodiscard]] std::string joinPath(const std::string& base, const char* relative);

} // namespace zel::file_system
