#include "tests/support/common/SettingsLocks.h"

#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/ProgramEntries.h"

#include <QtCore/QLockFile>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

// In a new run: holds the lock file as far as the mode says, says 'y' (or 'n') on the first
// descriptor, and keeps it until a byte comes on the second (or, with none, ends at once).
const ProgramEntry holdALock{
    "hold a settings lock", [](const EntryArguments& arguments) {
        const std::string& path = arguments.at(0);
        const auto holding = static_cast<Holding>(std::stoi(arguments.at(1)));
        bool held = false;
        if (holding == Holding::Taken) {
            held = (new QLockFile(QString::fromStdString(path)))->tryLock(0);
        } else {
            const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            held = descriptor >= 0 && (holding == Holding::Made || ::flock(descriptor, LOCK_EX | LOCK_NB) == 0);
        }
        const char answer = held ? 'y' : 'n';
        (void)!::write(std::stoi(arguments.at(2)), &answer, 1);
        char done;
        (void)!::read(std::stoi(arguments.at(3)), &done, 1);
        return held ? 0 : 1;
    }};

} // namespace

LockHolder::LockHolder(const std::string& path, Holding holding)
{
    int toParent[2];
    int toChild[2];
    if (::pipe2(toParent, O_CLOEXEC) != 0 || ::pipe2(toChild, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return;
    }
    // Only the new run's ends go to it.
    (void)::fcntl(toParent[1], F_SETFD, 0);
    (void)::fcntl(toChild[0], F_SETFD, 0);
    m_child = startEntry("hold a settings lock",
        {path, std::to_string(static_cast<int>(holding)), std::to_string(toParent[1]), std::to_string(toChild[0])});
    // A new run that ends early closes the last writer, which ends the read below.
    ::close(toParent[1]);
    ::close(toChild[0]);
    m_release = toChild[1];
    char answer = 0;
    m_held = ::read(toParent[0], &answer, 1) == 1 && answer == 'y';
    ::close(toParent[0]);
}

LockHolder::~LockHolder()
{
    release();
}

void LockHolder::release()
{
    if (m_release >= 0) {
        (void)!::write(m_release, "x", 1);
        ::close(m_release);
        m_release = -1;
    }
    if (m_child > 0) {
        (void)waitForChild(m_child, "the new run that holds a settings lock");
        m_child = -1;
    }
}

void LockHolder::endUnreaped()
{
    if (m_release < 0) {
        return;
    }
    (void)!::write(m_release, "x", 1);
    ::close(m_release);
    m_release = -1;
    siginfo_t ended{};
    EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(m_child), &ended, WEXITED | WNOWAIT), 0)
        << "the new run that holds a settings lock did not end";
}

void leaveDeadWritersLock(const std::string& path)
{
    // The holder has no descriptors to answer on and wait for, so it ends at once.
    EXPECT_EQ(runEntry("hold a settings lock", {path, std::to_string(static_cast<int>(Holding::Taken)), "-1", "-1"})
                  .exitCode(),
        0)
        << "no writer took " << path;
}

void placeWritersLock(const std::string& path, bool writerRuns, std::optional<LockHolder>& holder)
{
    if (writerRuns) {
        holder.emplace(path, Holding::Taken);
        EXPECT_TRUE(holder->held()) << "no writer holds " << path;
    } else {
        leaveDeadWritersLock(path);
    }
    EXPECT_EQ(::chmod(path.c_str(), 0644), 0) << path;
}

} // namespace zel::test_support
