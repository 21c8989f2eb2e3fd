#include "zel/settings/internals/WritersTurn.h"

#include "zel/file_system/FolderLock.h"
#include "zel/settings/internals/FileRecords.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace zel::settings::internals {

using fundamentals::SteadyClock;

// A folder's turn: the threads of the process queue by ticket; the one served holds the flock.
struct FolderTurn {
    std::condition_variable changed;
    // The tickets of the threads waiting, in order.
    std::list<std::uint64_t> queued;
    std::uint64_t nextTicket = 0;
    std::thread::id holder;
    int depth = 0;
    int flocked = -1;
    // The holder waits for another process: those queued behind it give up at their deadlines.
    bool waitsForAnother = false;
    // The lock of a file the holder waits for; empty while it waits for the folder's flock.
    std::string waitedLock;
    // Whether the last take of the folder's flock had it: false once another process kept it past
    // the bound, until a later take has it.
    bool had = true;
    // The line of a read made without the turn, said once until the turn is had again.
    bool readLineSaid = false;
};

namespace {

// How often a folder's flock held by another process is tried again, and a thread queued behind
// another looks at its deadline.
constexpr std::chrono::milliseconds turnPoll{5};

enum class Queued { Served, Nested, GaveUp };

class Turns {
public:
    FolderTurn& of(const QString& folder)
    {
        const std::lock_guard guard(m_lock);
        auto& found = m_folders[folder];
        if (!found) {
            found = std::make_unique<FolderTurn>();
        }
        return *found;
    }

    // On a give-up, waitedAhead is the lock the holder waited for.
    Queued queue(
        FolderTurn& turn, const file_system::LockWait& wait, SteadyClock::time_point deadline, std::string& waitedAhead)
    {
        std::unique_lock guard(m_lock);
        if (turn.depth > 0 && turn.holder == std::this_thread::get_id()) {
            ++turn.depth;
            return Queued::Nested;
        }
        const std::uint64_t ticket = turn.nextTicket++;
        turn.queued.push_back(ticket);
        while (turn.depth > 0 || turn.queued.front() != ticket) {
            if (turn.waitsForAnother && wait.clock->now() >= deadline) {
                waitedAhead = turn.waitedLock;
                turn.queued.remove(ticket);
                turn.changed.notify_all();
                return Queued::GaveUp;
            }
            turn.changed.wait_for(guard, turnPoll);
        }
        turn.queued.pop_front();
        turn.holder = std::this_thread::get_id();
        turn.depth = 1;
        return Queued::Served;
    }

    template <typename Use>
    auto with(FolderTurn& turn, Use use)
    {
        const std::lock_guard guard(m_lock);
        return use(turn);
    }

    void leave(FolderTurn& turn)
    {
        const std::lock_guard guard(m_lock);
        if (--turn.depth > 0) {
            return;
        }
        if (turn.flocked >= 0) {
            // Closing gives the flock back.
            ::close(turn.flocked);
            turn.flocked = -1;
        }
        turn.holder = {};
        turn.waitsForAnother = false;
        turn.waitedLock.clear();
        turn.changed.notify_all();
    }

    [[nodiscard]] bool givenUp(const QString& folder)
    {
        const std::lock_guard guard(m_lock);
        const auto found = m_folders.find(folder);
        return found != m_folders.end() && !found->second->had;
    }

private:
    // Guards the map and every turn in it.
    std::mutex m_lock;
    std::map<QString, std::unique_ptr<FolderTurn>> m_folders;
};

Turns& turns()
{
    // Never destroyed: kept objects and threads may use it up to the end of the process.
    static auto* all = new Turns;
    return *all;
}

// The calling thread's step: its outermost turn sets the deadline that the turns within it keep.
struct Step {
    int depth = 0;
    const SteadyClock* clock = nullptr;
    SteadyClock::time_point deadline;
};

Step& thisThreadsStep()
{
    thread_local Step step;
    return step;
}

QString folderOf(const QString& settingsPath)
{
    return QFileInfo(settingsPath).absolutePath();
}

int openFolder(const QString& folder) noexcept
{
    try {
        return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } catch (const std::exception&) {
        return -1;
    }
}

void markWaitingForAnother(FolderTurn& turn, bool waits, const std::string& lock = {})
{
    turns().with(turn, [waits, &lock](FolderTurn& held) {
        held.waitsForAnother = waits;
        held.waitedLock = waits ? lock : std::string();
        held.changed.notify_all();
    });
}

// Takes the folder's lock for the thread that is served: false where another process kept it.
bool takeFlock(
    FolderTurn& turn, const QString& folder, const file_system::LockWait& wait, SteadyClock::time_point deadline)
{
    const auto poll = std::min(turnPoll, wait.poll);
    file_system::FolderLock lock = file_system::lockFolderWithin(openFolder(folder), wait, wait.clock->now(), poll);
    if (lock.taking == file_system::FlockWait::Held) {
        markWaitingForAnother(turn, true);
        lock = file_system::lockFolderWithin(openFolder(folder), wait, deadline, poll);
        markWaitingForAnother(turn, false);
    }
    // A folder that cannot be opened fails the write itself, with the system's reason; a file
    // system that takes no such lock gives the turn, as the writes of earlier builds were.
    const bool had = lock.taking != file_system::FlockWait::Held;
    turns().with(turn, [&](FolderTurn& served) {
        served.flocked = lock.descriptor;
        served.had = had;
        served.readLineSaid = served.readLineSaid && !had;
    });
    return had;
}

} // namespace

WritersTurn::WritersTurn(const QString& settingsPath, const file_system::LockWait& wait) noexcept
    : m_deadline(wait.clock->now())
{
    try {
        const QString folder = folderOf(settingsPath);
        Step& step = thisThreadsStep();
        if (step.depth > 0 && step.clock == wait.clock) {
            m_deadline = step.deadline;
        } else if (!turns().givenUp(folder) && lastGiveUp(settingsPath) == GiveUp::None) {
            m_deadline += wait.bound;
        }
        if (step.depth == 0) {
            step.clock = wait.clock;
            step.deadline = m_deadline;
        }
        ++step.depth;
        m_inStep = true;
        m_turn = &turns().of(folder);
        switch (turns().queue(*m_turn, wait, m_deadline, m_lockWaitedAhead)) {
        case Queued::Nested:
            m_holding = true;
            m_had = turns().with(*m_turn, [](FolderTurn& held) { return held.had; });
            break;
        case Queued::Served:
            m_holding = true;
            m_had = takeFlock(*m_turn, folder, wait, m_deadline);
            break;
        case Queued::GaveUp:
            break;
        }
    } catch (const std::exception&) {
        m_had = false;
    }
}

WritersTurn::~WritersTurn()
{
    if (m_holding) {
        turns().leave(*m_turn);
    }
    if (m_inStep) {
        --thisThreadsStep().depth;
    }
}

bool WritersTurn::isFirstReadWithoutIt() const noexcept
{
    try {
        return m_turn != nullptr && !m_had
            && turns().with(*m_turn, [](FolderTurn& turn) { return !std::exchange(turn.readLineSaid, true); });
    } catch (const std::exception&) {
        return false;
    }
}

WaitingForAnother::WaitingForAnother(const QString& settingsPath, const std::string& lock) noexcept
{
    try {
        FolderTurn& turn = turns().of(folderOf(settingsPath));
        const bool held = turns().with(
            turn, [](FolderTurn& folder) { return folder.depth > 0 && folder.holder == std::this_thread::get_id(); });
        if (held) {
            m_turn = &turn;
            markWaitingForAnother(turn, true, lock);
        }
    } catch (const std::exception&) {
    }
}

WaitingForAnother::~WaitingForAnother()
{
    if (m_turn != nullptr) {
        markWaitingForAnother(*m_turn, false);
    }
}

std::string whyTurnNotHad(
    const WritersTurn& turn, const QString& settingsPath, std::chrono::milliseconds bound, std::string_view keptWhat)
{
    if (!turn.lockWaitedAhead().empty()) {
        return fmt::format("the lock '{}', which a step ahead of it in its folder's turn waits for, is still held by "
                           "another writer after {} ms",
            turn.lockWaitedAhead(), bound.count());
    }
    return fmt::format("another writer of the settings in '{}' kept {} past {} ms",
        QFileInfo(settingsPath).absolutePath().toStdString(), keptWhat, bound.count());
}

} // namespace zel::settings::internals
