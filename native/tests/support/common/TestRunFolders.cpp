#include "tests/support/common/TestRunFolders.h"

#include <QtCore/QDir>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

namespace fs = std::filesystem;

// Set for the run and inherited by everything it starts.
constexpr const char* socketVariable = "ZEL_TEST_SOCKET_FOLDER";

std::string madeFolder(const std::string& parent, const std::string& name)
{
    std::string path = parent + "/" + name + "-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) {
        throw std::runtime_error("Could not make a folder of the test run in " + parent + ": " + std::strerror(errno));
    }
    // Open to all as /tmp is: a program that a test runs as another user puts its files there too.
    ::chmod(path.c_str(), 01777);
    return path;
}

// A killed child may have left folders without write or search permission.
void removeWholly(const fs::path& folder)
{
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::directory_iterator entry(folder, ignored), end; entry != end; entry.increment(ignored)) {
        if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
            removeWholly(entry->path());
        }
    }
    fs::remove_all(folder, ignored);
}

bool inheritedFromARun()
{
    const char* inherited = std::getenv(socketVariable);
    std::error_code error;
    return inherited != nullptr && fs::is_directory(inherited, error);
}

} // namespace

TestRunFolders::TestRunFolders()
{
    if (!inheritedFromARun()) {
        m_temporary = madeFolder(QDir::tempPath().toStdString(), "zel-test-run");
        m_sockets = madeFolder("/tmp", "zel-test-sockets");
        m_temporaryVariable.emplace("TMPDIR", m_temporary);
        m_socketVariable.emplace(socketVariable, m_sockets);
    }
}

TestRunFolders::TestRunFolders(const std::string& temporaryParent, const std::string& socketParent)
    : m_temporary(madeFolder(temporaryParent, "zel-test-run"))
    , m_sockets(madeFolder(socketParent, "zel-test-sockets"))
{
    m_temporaryVariable.emplace("TMPDIR", m_temporary);
    m_socketVariable.emplace(socketVariable, m_sockets);
}

TestRunFolders::~TestRunFolders()
{
    m_socketVariable.reset();
    m_temporaryVariable.reset();
    for (const std::string& folder : {m_temporary, m_sockets}) {
        if (!folder.empty()) {
            removeWholly(folder);
        }
    }
}

std::string socketFolder()
{
    const char* folder = std::getenv(socketVariable);
    return folder != nullptr ? folder : "/tmp";
}

} // namespace zel::test_support
