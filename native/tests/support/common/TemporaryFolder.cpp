#include "tests/support/common/TemporaryFolder.h"

#include "tests/support/common/TestRunFolders.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <fstream>
#include <stdexcept>

namespace zel::test_support {

TemporaryFolder::TemporaryFolder()
    : TemporaryFolder(QDir::tempPath().toStdString())
{
}

TemporaryFolder::TemporaryFolder(ForSockets)
    : TemporaryFolder(socketFolder())
{
}

TemporaryFolder::TemporaryFolder(const std::string& parent)
    : m_directory(QString::fromStdString(parent) + "/zel-test-XXXXXX")
{
    if (!m_directory.isValid()) {
        throw std::runtime_error("Could not create a temporary folder: " + m_directory.errorString().toStdString());
    }
}

std::string TemporaryFolder::path() const
{
    return m_directory.path().toStdString();
}

std::string TemporaryFolder::filePath(const std::string& relativePath) const
{
    return m_directory.filePath(QString::fromStdString(relativePath)).toStdString();
}

std::string TemporaryFolder::writeFile(const std::string& relativePath, const std::string& contents) const
{
    const std::string target = filePath(relativePath);
    QDir().mkpath(QFileInfo(QString::fromStdString(target)).absolutePath());
    std::ofstream stream(target, std::ios::binary | std::ios::trunc);
    stream << contents;
    if (!stream) {
        throw std::runtime_error("Could not write " + target);
    }
    return target;
}

} // namespace zel::test_support
