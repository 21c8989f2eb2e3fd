#include "zel/settings/internals/FileRecords.h"

#include "zel/file_system/FileDescriptors.h"
#include "zel/file_system/FolderLock.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace zel::settings::internals {

// A folder's turn: the threads of the process queue by ticket; the one served holds the flock.
struct FolderTurn {
    std::condition_variable served;
    std::uint64_t nextTicket = 0;
    std::uint64_t serving = 0;
    std::thread::id holder;
    int depth = 0;
    int flocked = -1;
    // Whether the last take of the folder's flock had it: false once another process kept it past
    // the bound, until a later take has it.
    bool had = true;
    // The line of a read made without the turn, said once until the turn is had again.
    bool readLineSaid = false;
};

namespace {

// How often a folder's flock held by another process is tried again.
constexpr std::chrono::milliseconds turnPoll{5};

struct FileRecord {
    bool lockGivenUp = false;
    bool unwritten = false;
    bool giveUpSaid = false;
    bool failureSaid = false;
    bool keptSaid = false;
    // Never deleted while the process runs, so never the address of another.
    std::set<const QSettings*> kept;
    std::map<std::thread::id, QSettings*> keptForThread;
};

class Records {
public:
    template <typename Use>
    auto withFile(const QString& settingsPath, Use use)
    {
        const QString file = QFileInfo(settingsPath).absoluteFilePath();
        const std::lock_guard guard(m_lock);
        return use(m_files[file]);
    }

    // Queues for the folder's turn; true where the thread holds it already.
    FolderTurn& queue(const QString& folder, bool& nested)
    {
        std::unique_lock guard(m_lock);
        auto& found = m_folders[folder];
        if (!found) {
            found = std::make_unique<FolderTurn>();
        }
        FolderTurn& turn = *found;
        nested = turn.depth > 0 && turn.holder == std::this_thread::get_id();
        if (nested) {
            ++turn.depth;
            return turn;
        }
        const std::uint64_t ticket = turn.nextTicket++;
        turn.served.wait(guard, [&turn, ticket] { return turn.serving == ticket; });
        turn.holder = std::this_thread::get_id();
        turn.depth = 1;
        return turn;
    }

    template <typename Use>
    auto withFolder(FolderTurn& turn, Use use)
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
        ++turn.serving;
        turn.served.notify_all();
    }

    [[nodiscard]] bool folderGivenUp(const QString& folder)
    {
        const std::lock_guard guard(m_lock);
        const auto found = m_folders.find(folder);
        return found != m_folders.end() && !found->second->had;
    }

private:
    // Guards both maps and every record in them.
    std::mutex m_lock;
    std::map<QString, FileRecord> m_files;
    std::map<QString, std::unique_ptr<FolderTurn>> m_folders;
};

Records& records()
{
    // Never destroyed: kept objects and threads may use it up to the end of the process.
    static auto* all = new Records;
    return *all;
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

// Takes the folder's flock for the thread that is served: false where another process kept it.
bool takeFlock(FolderTurn& turn, const QString& folder, const file_system::LockWait& wait,
    fundamentals::SteadyClock::time_point deadline)
{
    const file_system::FolderLock lock
        = file_system::lockFolderWithin(openFolder(folder), wait, deadline, std::min(turnPoll, wait.poll));
    // A folder that cannot be opened fails the write itself, with the system's reason; a file
    // system that takes no such lock gives the turn, as the writes of earlier builds were.
    const bool had = lock.taking != file_system::FlockWait::Held;
    records().withFolder(turn, [&](FolderTurn& served) {
        served.flocked = lock.descriptor;
        served.had = had;
        served.readLineSaid = served.readLineSaid && !had;
    });
    return had;
}

} // namespace

WritersTurn::WritersTurn(const QString& settingsPath, const file_system::LockWait& wait) noexcept
    : m_wait(wait)
    , m_deadline(wait.clock->now())
{
    try {
        const QString folder = folderOf(settingsPath);
        if (!records().folderGivenUp(folder) && !lockGivenUp(settingsPath)) {
            m_deadline += wait.bound;
        }
        bool nested = false;
        m_turn = &records().queue(folder, nested);
        m_had = nested ? records().withFolder(*m_turn, [](FolderTurn& held) { return held.had; })
                       : takeFlock(*m_turn, folder, wait, m_deadline);
    } catch (const std::exception&) {
        m_had = false;
    }
}

WritersTurn::~WritersTurn()
{
    if (m_turn != nullptr) {
        records().leave(*m_turn);
    }
}

file_system::LockWait WritersTurn::rest() const
{
    file_system::LockWait left = m_wait;
    left.bound = std::max(std::chrono::milliseconds(0),
        std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - m_wait.clock->now()));
    return left;
}

bool WritersTurn::isFirstReadWithoutIt() const noexcept
{
    try {
        return m_turn != nullptr && !m_had
            && records().withFolder(*m_turn, [](FolderTurn& turn) { return !std::exchange(turn.readLineSaid, true); });
    } catch (const std::exception&) {
        return false;
    }
}

bool lockGivenUp(const QString& settingsPath) noexcept
{
    try {
        return records().withFile(settingsPath, [](FileRecord& file) { return file.lockGivenUp; });
    } catch (const std::exception&) {
        return true;
    }
}

void noteLockWait(const QString& settingsPath, bool gaveUp) noexcept
{
    try {
        records().withFile(settingsPath, [gaveUp](FileRecord& file) { file.lockGivenUp = gaveUp; });
    } catch (const std::exception&) {
    }
}

namespace {

// Whether the line the flag stands for is still to be said, and it is said from now on.
bool isFirstLine(const QString& settingsPath, bool FileRecord::*said) noexcept
{
    try {
        return records().withFile(settingsPath, [said](FileRecord& file) { return !std::exchange(file.*said, true); });
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool isFirstGiveUpLine(const QString& settingsPath) noexcept
{
    return isFirstLine(settingsPath, &FileRecord::giveUpSaid);
}

bool isFirstFailureLine(const QString& settingsPath) noexcept
{
    return isFirstLine(settingsPath, &FileRecord::failureSaid);
}

bool isFirstKeptLine(const QString& settingsPath) noexcept
{
    return isFirstLine(settingsPath, &FileRecord::keptSaid);
}

void noteWritten(const QString& settingsPath) noexcept
{
    try {
        records().withFile(settingsPath, [](FileRecord& file) {
            file.lockGivenUp = false;
            file.unwritten = false;
            file.giveUpSaid = false;
        });
    } catch (const std::exception&) {
    }
}

bool holdsUnwritten(const QString& settingsPath) noexcept
{
    try {
        return records().withFile(settingsPath, [](FileRecord& file) { return file.unwritten; });
    } catch (const std::exception&) {
        return true;
    }
}

void keepForThisThread(QSettings& settings) noexcept
{
    try {
        records().withFile(settings.fileName(), [&settings](FileRecord& file) {
            file.unwritten = true;
            file.kept.insert(&settings);
            file.keptForThread.emplace(std::this_thread::get_id(), &settings);
        });
    } catch (const std::exception&) {
        // Not handed out again: a later object on the file waits for the lock before it reads.
    }
}

bool isKept(const QSettings& settings) noexcept
{
    try {
        return records().withFile(
            settings.fileName(), [&settings](FileRecord& file) { return file.kept.contains(&settings); });
    } catch (const std::exception&) {
        return false;
    }
}

QSettings* keptForThisThread(const QString& settingsPath) noexcept
{
    try {
        return records().withFile(settingsPath, [](FileRecord& file) -> QSettings* {
            const auto found = file.keptForThread.find(std::this_thread::get_id());
            return found == file.keptForThread.end() ? nullptr : found->second;
        });
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace zel::settings::internals
