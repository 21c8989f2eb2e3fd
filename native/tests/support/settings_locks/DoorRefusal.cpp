/*
 * Holds a settings file in the state where opening it is refused, using a lock holder and a keeper
 * thread. The constructor takes the lock, lets the keeper open the file and fail to save its
 * change, and then checks the refusal from the calling thread. The destructor undoes this in the
 * same order, lock first. m_kept and m_released carry the two handshakes between the threads.
 */
#include "tests/support/settings_locks/DoorRefusal.h"

#include "zel/file_system/FileError.h"
#include "zel/settings/SettingsEnd.h"
#include "zel/settings/SettingsFile.h"
#include "zel/settings/SettingsFileSaving.h"
#include "zel/settings/SettingsLockWait.h"

#include "tests/support/common/FreshProcess.h"

#include <QtCore/QSettings>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>

namespace zel::test_support {

DoorRefusal::DoorRefusal(const std::string& file)
    : m_writer(std::in_place, file + ".lock", Holding::Taken)
{
    EXPECT_TRUE(m_writer->held()) << "no writer holds the lock of " << file;
    m_keeper = std::thread([this, file] { keep(file); });
    {
        std::unique_lock lock(m_mutex);
        // The predicate also covers a keeper that reported before this wait began.
        m_changed.wait(lock, [this] { return m_kept; });
    }
    EXPECT_THROW((void)settings::openSettingsFile(QString::fromStdString(file)), file_system::FileError)
        << "the door did not refuse " << file;
}

DoorRefusal::~DoorRefusal()
{
    // The lock goes before the keeper is told to end, so that the kept object's last write no
    // longer meets a live writer.
    m_writer.reset();
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_changed.notify_all();
    m_keeper.join();
}

void DoorRefusal::keep(const std::string& file)
{
    // Declared outside the try block so that the object outlives it and stays open until the
    // release.
    settings::EndingSettings kept;
    try {
        kept = settings::openSettingsFile(QString::fromStdString(file));
        kept->setValue(QString::fromLatin1(keptKey), true);
        EXPECT_FALSE(settings::saveSettingsFile(*kept)) << "the write beside the live writer's lock landed";
    } catch (const std::exception& error) {
        // Said, and the constructor goes on: a keeper that never reports would hold it for ever.
        ADD_FAILURE() << "the keeper could not open " << file << ": " << error.what();
    }
    std::unique_lock lock(m_mutex);
    m_kept = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_released; });
}

void runWhereTheDoorRefuses(const std::function<std::string()>& prepare, const std::function<void()>& body)
{
    runInFreshProcess([&prepare, &body] {
        // Set before prepare runs, as that may already take a settings step. A failed assertion
        // leaves the lambda, and the body does not run.
        ASSERT_EQ(::setenv(settings::lockWaitVariable, "0", 1), 0);
        const DoorRefusal refusal(prepare());
        body();
    });
}

} // namespace zel::test_support
