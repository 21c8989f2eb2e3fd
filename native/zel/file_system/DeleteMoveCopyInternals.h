#pragma once

// The steps of a folder deletion and of a case-only rename, open to the tests.

#include <string>

namespace zel::file_system::internals {

// Empties and removes the folder: every entry is moved into the parent folder of the root (the
// folder deleteDirectory was asked for) under a random name and removed there; the root itself is
// removed in place. Throws DirectoryError, wrapped once per folder level.
void removeTree(const std::string& folder, const std::string& root);

// Moves the object into the target folder under its name and 8 random capitals and removes it
// there; an object already in the target folder is removed in place. Throws DirectoryError or
// FileError.
void removeObject(const std::string& object, const std::string& targetFolder);

// The text, "-" and up to 8 random capitals, within 260 bytes: the random part shrinks for texts of
// 252 to 258 bytes. Throws TracedError for a text of 259 bytes (no room for a letter) and FileError
// for a longer one.
[[nodiscard]] std::string generateTemporaryPath(const std::string& text);

} // namespace zel::file_system::internals
