#include "tests/support/common/IsolatedFolderRoots.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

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

IsolatedFolderRoots::IsolatedFolderRoots()
    : IsolatedFolderRoots(ForChildrenOnly{})
{
    for (const std::string& variable : variables()) {
        m_variables.emplace_back(variable, root(variable));
    }
}

IsolatedFolderRoots::IsolatedFolderRoots(ForChildrenOnly)
{
    for (const std::string& variable : variables()) {
        const std::string path = root(variable);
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
    return variable == "XDG_RUNTIME_DIR" ? m_runtime.path() : m_folder.filePath(variable);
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
