#pragma once

// For tests that work on files and folders: a fixture with a temporary folder and the file
// system's log lines, and permission checks that run unprivileged also when the tests run as root.

#include "zel/logging/LoggerConfiguration.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QtCore/QDirIterator>

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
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
// on a thread of its own that gives up root first. Credentials belong to each thread: the system
// calls made here change that thread's alone (the C library's setuid would change every thread's),
// and no process is forked from this one, whose other threads a copy would not have.
inline bool checkUnprivileged(const std::function<bool()>& check)
{
    if (!runningAsRoot()) {
        return check();
    }
    enum class Outcome { StillRoot, Passed, Failed, Threw };
    Outcome outcome = Outcome::StillRoot;
    std::thread([&] {
        if (::syscall(SYS_setgroups, 0, nullptr) != 0
            || ::syscall(SYS_setresgid, unprivilegedUser, unprivilegedUser, unprivilegedUser) != 0
            || ::syscall(SYS_setresuid, unprivilegedUser, unprivilegedUser, unprivilegedUser) != 0) {
            return;
        }
        try {
            outcome = check() ? Outcome::Passed : Outcome::Failed;
        } catch (...) {
            outcome = Outcome::Threw;
        }
    }).join();
    EXPECT_NE(outcome, Outcome::StillRoot) << "the check's thread could not give up root";
    EXPECT_NE(outcome, Outcome::Threw) << "the unprivileged check threw";
    return outcome == Outcome::Passed;
}

} // namespace zel::test_support
