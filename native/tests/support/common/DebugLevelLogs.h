#pragma once

// For tests of whole programs: the programs started while it lives write debug lines to their
// logs. It writes the overrides file that the programs read at start-up and removes it again.

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace zel::test_support {

class DebugLevelLogs {
public:
    // The overrides file as service_library::vessaEnvironmentFilePath gives it in the test: the
    // children share the test's folder roots.
    explicit DebugLevelLogs(const std::string& overridesFile)
        : m_file(overridesFile)
    {
        std::filesystem::create_directories(m_file.parent_path());
        std::ofstream(m_file) << R"({"loggingLevel": 7})";
    }
    ~DebugLevelLogs()
    {
        std::error_code ignored;
        std::filesystem::remove(m_file, ignored);
    }
    DebugLevelLogs(const DebugLevelLogs&) = delete;
    DebugLevelLogs& operator=(const DebugLevelLogs&) = delete;

private:
    std::filesystem::path m_file;
};

} // namespace zel::test_support
