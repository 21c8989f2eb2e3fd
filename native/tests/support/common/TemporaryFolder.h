#pragma once

#include <QtCore/QTemporaryDir>

#include <string>

namespace zel::test_support {

// A fresh folder that is removed with everything in it when the object goes.
class TemporaryFolder {
public:
    // In the system's temporary folder, which is the run's own inside a test run (TestRunFolders.h).
    TemporaryFolder();
    // Inside the given folder rather than the system's temporary folder.
    explicit TemporaryFolder(const std::string& parent);
    // With a short path whatever TMPDIR's length, for sockets, whose path has at most 107 bytes, and
    // for the runtime folders where the programs put theirs: inside the run's folder for sockets.
    struct ForSockets { };
    explicit TemporaryFolder(ForSockets);
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    [[nodiscard]] std::string path() const;
    // The folder joined with a relative path.
    [[nodiscard]] std::string filePath(const std::string& relativePath) const;
    // Writes a file (creating its parent folders) and returns its path.
    std::string writeFile(const std::string& relativePath, const std::string& contents) const;

private:
    QTemporaryDir m_directory;
};

} // namespace zel::test_support
