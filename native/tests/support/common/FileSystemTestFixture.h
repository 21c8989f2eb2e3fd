#pragma once

// For tests that work on files and folders: a fixture with a temporary folder and the file
// system's log lines, and permission checks that run unprivileged also when the tests run as root.

#include "zel/logging/LoggerConfiguration.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QtCore/QDirIterator>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::test_support {

// A temporary folder, and the lines of the default logger and of the "FileSystem" logger, which
// is switched on for the test.
class FileSystemTest : public ::testing::Test {
protected:
    FileSystemTest()
    {
        logging::setDefaultLoggerName("zel-launcher");
        logging::setConfiguredLoggers({{"FileSystem", 8}});
    }

    ~FileSystemTest() override
    {
        logging::setConfiguredLoggers(m_previousLoggers);
        logging::setDefaultLoggerName(m_previousName);
    }

    // Whether a captured line of the logger holds the fragment at the priority.
    static bool hasLine(const LogCapture& capture, const std::string& fragment, int priority)
    {
        const auto messages = capture.messages();
        return std::any_of(messages.begin(), messages.end(), [&](const Poco::Message& message) {
            return message.getPriority() == priority && message.getText().find(fragment) != std::string::npos;
        });
    }

    TemporaryFolder folder;
    LogCapture defaultLog{"zel-launcher"};
    LogCapture fileSystemLog{"FileSystem"};

private:
    std::string m_previousName = logging::defaultLoggerName();
    std::vector<logging::ConfiguredLogger> m_previousLoggers = logging::configuredLoggers();
};

// Permission checks do not hold for root, who may read and write any file.
inline bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// The user that permission checks run as when the tests run as root.
inline constexpr uid_t unprivilegedUser = 65534;

// Hands the folder and everything in it to the unprivileged user when the tests run as root.
inline void handOver(const std::string& folder)
{
    if (!runningAsRoot()) {
        return;
    }
    ASSERT_EQ(::lchown(folder.c_str(), unprivilegedUser, unprivilegedUser), 0);
    QDirIterator entries(QString::fromStdString(folder),
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        ASSERT_EQ(::lchown(entries.next().toLocal8Bit().constData(), unprivilegedUser, unprivilegedUser), 0);
    }
}

// Runs the check as a user without privileges: in place when the tests do not run as root, else
// in a child process that gives up root first and answers through its exit status (the child's
// log lines and failures stay in the child).
inline bool checkUnprivileged(const std::function<bool()>& check)
{
    if (!runningAsRoot()) {
        return check();
    }
    const pid_t child = ::fork();
    if (child == 0) {
        int status = 3;
        if (::setgroups(0, nullptr) == 0 && ::setgid(unprivilegedUser) == 0 && ::setuid(unprivilegedUser) == 0) {
            try {
                status = check() ? 0 : 1;
            } catch (...) {
                status = 2;
            }
        }
        ::_exit(status);
    }
    const auto waited = child < 0 ? std::nullopt : waitForChild(child, "the unprivileged check");
    if (!waited) {
        ADD_FAILURE() << "the unprivileged check could not run";
        return false;
    }
    const int status = *waited;
    EXPECT_TRUE(WIFEXITED(status)) << "the unprivileged check ended by a signal";
    EXPECT_NE(WEXITSTATUS(status), 3) << "the child could not give up root";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the unprivileged check threw";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace zel::test_support
