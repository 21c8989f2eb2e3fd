#pragma once

// Reading and changing the read-only and hidden attributes and the write permissions of a file or
// folder. The setters throw AttributeError; the questions answer false when the attributes cannot
// be read, with a log line saying why. Nothing is locked: a read and the write that follows are
// not atomic against other writers of the same file's attributes.

#include <cstdint>
#include <string>

namespace zel::file_system {

// Kinds of permission, by their bit in a class's group of permission flags.
enum class Permissions : std::uint32_t {
    Execute = 0x1,
    Write = 0x2,
    Read = 0x4,
};

// Classes of users a permission is given to, by the position of their group of permission
// flags: a Permissions value times a FileClass value gives the flags for that pair.
enum class FileClass : std::uint32_t {
    Other = 0x0001,
    Group = 0x0010,
    User = 0x0100,
    Owner = 0x1000,
    All = 0x1111,
};

// The attribute bits (read-only 0x1, hidden 0x2, ...). Throws AttributeError when they cannot be
// read, StringError for a text that is not UTF-8.
[[nodiscard]] std::uint32_t getAttributes(const std::string& path);

[[nodiscard]] bool isReadOnly(const std::string& path) noexcept;
// Changes nothing when the flag is already as asked. Throws AttributeError or StringError.
void setReadOnly(const std::string& path, bool readOnly);

// Hidden is never set here; the pair is kept for callers that ask or set it.
[[nodiscard]] bool isHidden(const std::string& path) noexcept;
void setHidden(const std::string& path, bool hidden);

// The owner may write the path and it is not read-only. A missing path is not writable.
[[nodiscard]] bool isWritable(const std::string& path);
// Clears read-only and adds the write permission. Throws AttributeError.
void makeWritable(const std::string& path);

// Adds the permission for the classes. Write permission is only ever given to the owner: asking
// it for group or other gives the owner's alone. A read-only attribute set before the call is set
// again afterwards, also when the call throws. Throws AttributeError.
void addFilePermissions(const std::string& path, Permissions permissions, FileClass fileClass);

} // namespace zel::file_system
