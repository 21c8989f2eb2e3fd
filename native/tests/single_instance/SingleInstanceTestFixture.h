/*
 * Gives the single-instance tests a lock folder, the captured log lines and real process ids: one
 * of a child that still runs and one of a child that has ended.
 */
#pragma once

#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <cstdint>
#include <string>

namespace zel::single_instance::fixtures {

// A lock folder and the default logger's lines.
class SingleInstanceTest : public ::testing::Test {
protected:
    // A file that cannot be opened gives an empty string, so a missing file and an empty one look
    // the same to the caller.
    static std::string contentsOf(const std::string& path)
    {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return file.readAll().toStdString();
    }

    test_support::TemporaryFolder folder;
    test_support::DefaultLoggerCapture log;
};

// A real "sleep" child that runs until the object goes.
class SleepingChild {
public:
    SleepingChild()
    {
        m_process.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        // processId() is 0 until the child has started, so the constructor blocks here and pid()
        // can be used at once.
        m_process.waitForStarted();
    }
    ~SleepingChild()
    {
        m_process.kill();
        // Waiting reaps the killed child and keeps QProcess from being destroyed while its process
        // still runs.
        m_process.waitForFinished();
    }
    SleepingChild(const SleepingChild&) = delete;
    SleepingChild& operator=(const SleepingChild&) = delete;

    [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(m_process.processId()); }

private:
    QProcess m_process;
};

// The id of a child that has ended and been reaped.
inline std::uint32_t endedProcessId()
{
    QProcess process;
    process.start(QStringLiteral("true"), QStringList());
    process.waitForStarted();
    // The id has to be read before the wait, because QProcess reports 0 once the child has
    // finished.
    const auto pid = static_cast<std::uint32_t>(process.processId());
    EXPECT_TRUE(test_support::waitForFinished(process, "the child that ends at once"));
    return pid;
}

} // namespace zel::single_instance::fixtures
