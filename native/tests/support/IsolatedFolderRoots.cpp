/*
 * Points the environment variables that decide folder locations at subfolders of the object's own
 * folder, and puts the former values back when it is destroyed. The environment belongs to the
 * whole process, so create and destroy the object while no other thread reads it.
 */
#include "tests/support/IsolatedFolderRoots.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cstdlib>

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
{
    for (const std::string& variable : variables()) {
        const char* previous = std::getenv(variable.c_str());
        // Copied at once, since setting the variable may invalidate the pointer. An unset variable
        // is kept apart from an empty one.
        m_previous.emplace_back(variable, previous ? std::optional<std::string>(previous) : std::nullopt);
        const std::string path = m_folder.filePath(variable);
        QDir().mkpath(QString::fromStdString(path));
        // The runtime folder must be private to its user.
        if (variable == "XDG_RUNTIME_DIR") {
            QFile::setPermissions(
                QString::fromStdString(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        ::setenv(variable.c_str(), path.c_str(), 1);
    }
}

IsolatedFolderRoots::~IsolatedFolderRoots()
{
    for (const auto& [variable, value] : m_previous) {
        // A variable that was unset before is removed again, not left empty.
        if (value) {
            ::setenv(variable.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(variable.c_str());
        }
    }
}

std::string IsolatedFolderRoots::root(const std::string& variable) const
{
    return m_folder.filePath(variable);
}

} // namespace zel::test_support
