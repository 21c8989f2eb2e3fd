#pragma once

#include "platform/file_attributes/FileAttributes.h"

#include <cerrno>
#include <map>
#include <string>

namespace platform::file_attributes {

// Answers from a table a test fills; a path not in it is missing. Writes change the table unless
// a failure is set for them.
class FakeFileAttributes : public FileAttributeSystem {
public:
    void setFile(const std::string& path, std::uint32_t attributes) { m_files[path] = attributes; }
    void failWritesWith(int error) { m_writeError = error; }
    [[nodiscard]] int writeCount() const { return m_writeCount; }

    [[nodiscard]] AttributeAnswer attributes(const std::string& path) const override
    {
        const auto found = m_files.find(path);
        return found == m_files.end() ? AttributeAnswer{0, ENOENT} : AttributeAnswer{found->second, 0};
    }

    [[nodiscard]] int setAttributes(const std::string& path, std::uint32_t attributes) const override
    {
        ++m_writeCount;
        if (m_writeError != 0) {
            return m_writeError;
        }
        const auto found = m_files.find(path);
        if (found == m_files.end()) {
            return ENOENT;
        }
        found->second = attributes;
        return 0;
    }

private:
    mutable std::map<std::string, std::uint32_t> m_files;
    mutable int m_writeCount = 0;
    int m_writeError = 0;
};

} // namespace platform::file_attributes
