#pragma once

// What the tests of deleting, moving and copying share: looks at what is on disk, and fixtures
// with a temporary folder (and one on a second file system where the machine has one).

#include "tests/support/common/FileSystemTestFixture.h"

#include <Poco/Message.h>

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace zel::file_system::fixtures {

inline constexpr int informationPriority = Poco::Message::PRIO_INFORMATION;
inline constexpr int errorPriority = Poco::Message::PRIO_ERROR;

inline std::string contentOf(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

inline bool present(const std::string& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0;
}

inline mode_t modeOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

inline bool isLink(const std::string& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The names in the folder, hidden ones included, sorted.
inline std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const QString& name : QDir(QString::fromStdString(folder))
                                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        names.push_back(name.toStdString());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline void makeFolder(const std::string& path, mode_t mode = 0755)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path)));
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

inline void makeLink(const std::string& target, const std::string& link)
{
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

// Gives every folder below the path its owner's write bit back, so the temporary folder can go.
inline void unlockAll(const std::string& path)
{
    QDirIterator entries(
        QString::fromStdString(path), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    ::chmod(path.c_str(), 0755);
    while (entries.hasNext()) {
        const std::string entry = entries.next().toStdString();
        if (!isLink(entry)) {
            ::chmod(entry.c_str(), 0755);
        }
    }
}

class DeleteMoveCopyTest : public test_support::FileSystemTest {
protected:
    ~DeleteMoveCopyTest() override { unlockAll(folder.path()); }

    std::string at(const std::string& relative) const { return folder.filePath(relative); }

    // Whether a line of the "FileSystem" logger (or the default one) holds the fragment.
    bool fileSystemLine(const std::string& fragment) const
    {
        return hasLine(fileSystemLog, fragment, informationPriority);
    }
    bool defaultLine(const std::string& fragment, int priority = informationPriority) const
    {
        return hasLine(defaultLog, fragment, priority);
    }
    bool anyDefaultLineMatches(const std::regex& pattern) const
    {
        const auto messages = defaultLog.messages();
        return std::any_of(messages.begin(), messages.end(),
            [&](const Poco::Message& message) { return std::regex_search(message.getText(), pattern); });
    }
};

// A folder on another file system, when the machine has one.
class OtherFileSystemTest : public DeleteMoveCopyTest {
protected:
    void SetUp() override
    {
        struct stat here { };
        struct stat there { };
        if (!other.isValid() || ::stat(folder.path().c_str(), &here) != 0
            || ::stat(other.path().toLocal8Bit().constData(), &there) != 0 || here.st_dev == there.st_dev) {
            GTEST_SKIP() << "no second file system at /dev/shm";
        }
    }
    ~OtherFileSystemTest() override { unlockAll(away("")); }

    std::string away(const std::string& relative) const
    {
        return other.filePath(QString::fromStdString(relative)).toStdString();
    }

    QTemporaryDir other{"/dev/shm/zel-test-XXXXXX"};
};

} // namespace zel::file_system::fixtures
