#pragma once

// Deleting, moving and copying files and folders. Texts are UTF-8 paths; another text is refused
// with the operation's error. A missing target of a delete counts as deleted. A move or copy never
// removes what stands at the target before the new content is complete: it replaces the target in
// one step at the end (a rename, or an exchange where a folder is on either side), so a failure or
// a kill at any moment leaves the target with the old or the new content and the source whole. Two
// spellings of one path (or two names of one file) are one path, and a target inside its source
// (or a source inside its target) is refused. Names are case-sensitive: a move that changes only
// the case of a name is one rename. Everything runs on the caller's thread; nothing is locked.

#include "zel/file_system/Path.h"

#include <functional>
#include <string>

namespace zel::file_system {

// Deletes the file, or the link itself (also a dangling one). Takes a "file" URL too. Throws
// FileError for a relative path or when the file stays.
void deleteFile(const Path& path);

// Deletes the folder and everything below it; a link below it is removed, never followed. With
// expectEmpty a folder that holds anything is refused and left alone. A link given as the folder
// is removed itself. Throws DirectoryError.
void deleteDirectory(const std::string& path, bool expectEmpty);

// True when nothing is left at the path. Never throws: failures are logged and answer false.
[[nodiscard]] bool deleteFileOrDirectory(const std::string& path);

// Renames the file, folder or link to the target, replacing what stands there. Across file
// systems the source is copied beside the target first and removed once the copy is in place; a
// source that is or holds a FIFO, a socket or a device, which a copy cannot take along, is refused
// before anything changes. Throws FileError or DirectoryError.
void move(const std::string& from, const std::string& to);

// copyDirectory for a folder, else copyFile. Throws FileError, DirectoryError or PathError.
void copy(const std::string& from, const std::string& to);

// Copies the content (through a link), the permission bits and the modification time, replacing
// what stands at the target. Throws FileError or DirectoryError.
void copyFile(const Path& from, const Path& to);

// Copies the folder's tree, hidden entries included, replacing what stands at the target. Links in
// the tree are copied as links. An entry that is gone by the time it is copied (another writer's
// file that lived only while it wrote) is left out with a line; the folder itself must be there.
// Throws DirectoryError or FileError.
void copyDirectory(const std::string& from, const std::string& to);

// For an entry's name inside a copied folder: true where the copy leaves it out.
using LeftOutEntries = std::function<bool(const std::string& name)>;

// The same, leaving out every entry (at any depth, with what is below it) whose name leaveOut
// answers true for.
void copyDirectory(const std::string& from, const std::string& to, const LeftOutEntries& leaveOut);

} // namespace zel::file_system
