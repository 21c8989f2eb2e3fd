#include "zel/settings/internals/FileRecords.h"

#include "zel/settings/internals/HeldValues.h"

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QThread>

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace zel::settings::internals {
namespace {

// An object the door made, from its making to its deletion (a kept one is never deleted).
struct ObjectRecord {
    // How many of the door's hand-outs of it are in use.
    int handedOut = 1;
    bool kept = false;
    bool refused = false;
    // A change Qt posted that no write of the object took.
    bool ownChange = false;
    // What it held when its asked write was refused: Qt posts none of its changes from then until its
    // next sync, so what it sets since shows only against this.
    std::optional<QByteArray> heldWhenRefused;
};

struct FileRecord {
    GiveUp lastGiveUp = GiveUp::None;
    std::string lockWaitedAhead;
    bool unwritten = false;
    bool giveUpSaid = false;
    bool failureSaid = false;
    bool leftOpenSaid = false;
    std::map<const QSettings*, ObjectRecord> objects;
    std::map<std::thread::id, QSettings*> keptForThread;
    // Objects the door did not make, left undeleted for the run; never handed out.
    std::set<const QSettings*> leftUndeleted;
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

private:
    // Guards the map and every record in it.
    std::mutex m_lock;
    std::map<QString, FileRecord> m_files;
};

Records& records()
{
    // Never destroyed: kept objects and threads may use it up to the end of the process.
    static auto* all = new Records;
    return *all;
}

// The answer of the use, or the fallback where the record cannot be had.
template <typename Use, typename Answer>
Answer withFileOr(const QString& settingsPath, Answer fallback, Use use) noexcept
{
    try {
        return records().withFile(settingsPath, use);
    } catch (const std::exception&) {
        return fallback;
    }
}

// Whether the line the flag stands for is still to be said, and it is said from now on.
bool isFirstLine(const QString& settingsPath, bool FileRecord::*said) noexcept
{
    return withFileOr(settingsPath, false, [said](FileRecord& file) { return !std::exchange(file.*said, true); });
}

} // namespace

GiveUp lastGiveUp(const QString& settingsPath) noexcept
{
    return withFileOr(settingsPath, GiveUp::Lock, [](FileRecord& file) { return file.lastGiveUp; });
}

void noteWaitEnded(const QString& settingsPath, GiveUp gaveUp, const std::string& lockAhead) noexcept
{
    (void)withFileOr(settingsPath, false, [gaveUp, &lockAhead](FileRecord& file) {
        file.lastGiveUp = gaveUp;
        file.lockWaitedAhead = lockAhead;
        return true;
    });
}

std::string lockWaitedAhead(const QString& settingsPath) noexcept
{
    try {
        return withFileOr(settingsPath, std::string(), [](FileRecord& file) { return file.lockWaitedAhead; });
    } catch (const std::exception&) {
        return {};
    }
}

bool isFirstGiveUpLine(const QString& settingsPath) noexcept
{
    return isFirstLine(settingsPath, &FileRecord::giveUpSaid);
}

bool isFirstFailureLine(const QString& settingsPath) noexcept
{
    return isFirstLine(settingsPath, &FileRecord::failureSaid);
}

bool isFirstLeftOpenLine(const QString& settingsPath) noexcept
{
    return isFirstLine(settingsPath, &FileRecord::leftOpenSaid);
}

void noteMade(const QSettings& settings) noexcept
{
    (void)withFileOr(settings.fileName(), false, [&settings](FileRecord& file) {
        file.objects.try_emplace(&settings);
        return true;
    });
}

namespace {

void countHandOut(const QSettings& settings, int by) noexcept
{
    (void)withFileOr(settings.fileName(), false, [&settings, by](FileRecord& file) {
        const auto found = file.objects.find(&settings);
        if (found != file.objects.end()) {
            found->second.handedOut += by;
        }
        return true;
    });
}

} // namespace

void noteHandedOut(const QSettings& settings) noexcept
{
    countHandOut(settings, 1);
}

void noteGivenBack(const QSettings& settings) noexcept
{
    countHandOut(settings, -1);
}

void noteDeleted(const QSettings& settings) noexcept
{
    (void)withFileOr(
        settings.fileName(), false, [&settings](FileRecord& file) { return file.objects.erase(&settings) > 0; });
}

void noteWritten(const QString& settingsPath) noexcept
{
    (void)withFileOr(settingsPath, false, [](FileRecord& file) {
        file.lastGiveUp = GiveUp::None;
        file.lockWaitedAhead.clear();
        file.unwritten = false;
        file.giveUpSaid = false;
        for (auto& [object, record] : file.objects) {
            record.refused = false;
        }
        return true;
    });
}

void noteNotWritten(const QSettings& settings, bool asked) noexcept
{
    (void)withFileOr(settings.fileName(), false, [&settings, asked](FileRecord& file) {
        file.unwritten = true;
        const auto found = file.objects.find(&settings);
        if (asked && found != file.objects.end()) {
            found->second.refused = true;
        }
        return true;
    });
}

bool holdsUnwritten(const QString& settingsPath) noexcept
{
    return withFileOr(settingsPath, true, [](FileRecord& file) { return file.unwritten; });
}

bool mayHoldChanges(const QString& settingsPath) noexcept
{
    return withFileOr(settingsPath, true, [](FileRecord& file) {
        return file.unwritten || std::any_of(file.objects.begin(), file.objects.end(), [](const auto& object) {
            return object.second.handedOut > 0;
        });
    });
}

bool isRefused(const QSettings& settings) noexcept
{
    return withFileOr(settings.fileName(), false, [&settings](FileRecord& file) {
        const auto found = file.objects.find(&settings);
        return found != file.objects.end() && found->second.refused;
    });
}

namespace {

// Changes the door's record of the object, where it has one; false where it has none.
template <typename Change>
bool withObject(const QSettings& settings, Change change) noexcept
{
    return withFileOr(settings.fileName(), false, [&settings, &change](FileRecord& file) {
        const auto found = file.objects.find(&settings);
        if (found == file.objects.end()) {
            return false;
        }
        change(found->second);
        return true;
    });
}

} // namespace

void noteOwnChange(const QSettings& settings) noexcept
{
    (void)withObject(settings, [](ObjectRecord& object) { object.ownChange = true; });
}

bool showsOwnChanges(const QSettings& settings) noexcept
{
    // Posted events reach an object only on its own thread, and only while an application runs.
    return QCoreApplication::instance() != nullptr && settings.thread() == QThread::currentThread()
        && withObject(settings, [](ObjectRecord&) {});
}

bool holdsOwnChanges(QSettings& settings) noexcept
{
    try {
        if (!showsOwnChanges(settings)) {
            return true;
        }
        QCoreApplication::sendPostedEvents(&settings, QEvent::UpdateRequest);
        bool posted = true;
        (void)withObject(settings, [&posted](ObjectRecord& object) { posted = object.ownChange; });
        return posted || isSetSinceRefusal(settings);
    } catch (const std::exception&) {
        return true;
    }
}

void noteOwnChangesRefused(QSettings& settings) noexcept
{
    try {
        // Read outside the records' lock: Qt takes its own for the file.
        QByteArray held = heldText(settings);
        (void)withObject(settings, [&held](ObjectRecord& object) {
            object.heldWhenRefused = std::move(held);
            object.ownChange = false;
        });
    } catch (const std::exception&) {
        // Without what it held, what it sets since is not told apart: it goes with its next asked write.
    }
}

bool isSetSinceRefusal(QSettings& settings) noexcept
{
    try {
        std::optional<QByteArray> refused;
        (void)withObject(settings, [&refused](ObjectRecord& object) { refused = object.heldWhenRefused; });
        return refused && heldText(settings) != *refused;
    } catch (const std::exception&) {
        return true;
    }
}

void noteSynced(const QSettings& settings) noexcept
{
    (void)withObject(settings, [](ObjectRecord& object) {
        object.ownChange = false;
        object.heldWhenRefused.reset();
    });
}

void keepForThisThread(QSettings& settings) noexcept
{
    (void)withFileOr(settings.fileName(), false, [&settings](FileRecord& file) {
        const auto found = file.objects.find(&settings);
        if (found == file.objects.end()) {
            file.leftUndeleted.insert(&settings);
            return false;
        }
        found->second.kept = true;
        file.keptForThread.emplace(std::this_thread::get_id(), &settings);
        return true;
    });
}

bool isKept(const QSettings& settings) noexcept
{
    return withFileOr(settings.fileName(), false, [&settings](FileRecord& file) {
        const auto found = file.objects.find(&settings);
        return found != file.objects.end() && found->second.kept;
    });
}

QSettings* keptForThisThread(const QString& settingsPath) noexcept
{
    return withFileOr(settingsPath, static_cast<QSettings*>(nullptr), [](FileRecord& file) -> QSettings* {
        const auto found = file.keptForThread.find(std::this_thread::get_id());
        return found == file.keptForThread.end() ? nullptr : found->second;
    });
}

} // namespace zel::settings::internals
