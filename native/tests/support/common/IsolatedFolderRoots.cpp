#include "tests/support/common/IsolatedFolderRoots.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zel::test_support {

const std::vector<std::string>& IsolatedFolderRoots::variables()
{
    static const std::vector<std::string> names = {
        "HOME",
        "XDG_DATA_HOME",
        "XDG_CONFIG_HOME",
        "XDG_RUNTIME_DIR",
        "XDG_DOWNLOAD_DIR",
        "ALLUSERSPROFILE",
        "ZEL_REGISTRY_ROOT",
    };
    return names;
}

namespace {

// The folder of the roots this process inherited from the test that started it, or the system's
// temporary folder.
std::string folderForRoots()
{
    if (const char* inherited = std::getenv("ZEL_REGISTRY_ROOT")) {
        const std::filesystem::path folder = std::filesystem::path(inherited).parent_path();
        std::error_code error;
        if (folder.filename().string().starts_with("zel-test-") && std::filesystem::is_directory(folder, error)) {
            return folder.string();
        }
    }
    return QDir::tempPath().toStdString();
}

} // namespace

IsolatedFolderRoots::IsolatedFolderRoots()
    : IsolatedFolderRoots(ForChildrenOnly{})
{
    for (const std::string& variable : variables()) {
        m_variables.emplace_back(variable, root(variable));
    }
}

IsolatedFolderRoots::IsolatedFolderRoots(ForChildrenOnly)
    : m_folder(folderForRoots())
{
    for (const std::string& variable : variables()) {
        const std::string path = m_folder.filePath(variable);
        QDir().mkpath(QString::fromStdString(path));
        // The runtime folder must be private to its user.
        if (variable == "XDG_RUNTIME_DIR") {
            QFile::setPermissions(
                QString::fromStdString(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
}

std::string IsolatedFolderRoots::root(const std::string& variable) const
{
    return m_folder.filePath(variable);
}

EnvironmentChanges IsolatedFolderRoots::childEnvironment() const
{
    EnvironmentChanges changes;
    for (const std::string& variable : variables()) {
        changes.emplace_back(variable, root(variable));
    }
    return changes;
}

} // namespace zel::test_support
