#pragma once

// The attribute bits of a file or folder as the system's code reads and writes them. Here they
// are made from the permission bits:
//   read-only  the owner's write bit is absent; setting it takes every write bit away, clearing
//              it gives back the owner's write bit only (never group or other)
//   hidden     none: reads never answer it, writing it changes nothing
//   directory  the path names a folder
// A link is followed: the bits are those of what it points to, and a dangling link is missing.

#include <cstdint>
#include <string>

namespace platform::file_attributes {

inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
// Given alone when no other bit applies.
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;

// A query's answer: the bits when `error` is 0, else an errno value (ENOENT, EACCES, ...).
struct AttributeAnswer {
    std::uint32_t attributes = 0;
    int error = 0;
};

class FileAttributeSystem {
public:
    virtual ~FileAttributeSystem() = default;
    // Takes the path's bytes as they are.
    [[nodiscard]] virtual AttributeAnswer attributes(const std::string& path) const = 0;
    // Writes the bits this system keeps (read-only); the others are ignored. Answers 0 or an
    // errno value.
    [[nodiscard]] virtual int setAttributes(const std::string& path, std::uint32_t attributes) const = 0;
};

// Reads and writes the permission bits with stat and chmod.
class SystemFileAttributes : public FileAttributeSystem {
public:
    [[nodiscard]] AttributeAnswer attributes(const std::string& path) const override;
    [[nodiscard]] int setAttributes(const std::string& path, std::uint32_t attributes) const override;
};

// The process's attribute system: the real one unless a replacement is in force. Not guarded:
// a replacement is put in place by a test before it starts any thread.
[[nodiscard]] const FileAttributeSystem& fileAttributeSystem();

// Puts another attribute system in place for its life and restores the previous one afterwards.
class ReplacedFileAttributeSystem {
public:
    explicit ReplacedFileAttributeSystem(const FileAttributeSystem& replacement);
    ~ReplacedFileAttributeSystem();
    ReplacedFileAttributeSystem(const ReplacedFileAttributeSystem&) = delete;
    ReplacedFileAttributeSystem& operator=(const ReplacedFileAttributeSystem&) = delete;

private:
    const FileAttributeSystem* m_previous;
};

} // namespace platform::file_attributes
