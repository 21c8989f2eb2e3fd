#include "zel/settings/WritersTurn.h"

#include "zel/logging/Logging.h"
#include "zel/settings/SettingsLockWait.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>

#include <fcntl.h>

namespace zel::settings {
namespace {

constexpr std::chrono::milliseconds turnPoll{5};

int openFolderOf(const QString& settingsPath) noexcept
{
    try {
        const QByteArray folder = QFile::encodeName(QFileInfo(settingsPath).absolutePath());
        return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace

WritersTurn::WritersTurn(
    const QString& settingsPath, const LockWait& wait, fundamentals::SteadyClock::time_point deadline) noexcept
    : m_folder(openFolderOf(settingsPath))
{
    // A folder that cannot be opened fails the write itself, with the system's reason.
    if (m_folder.get() < 0) {
        m_had = true;
        return;
    }
    // A file system that takes no such lock gives the turn, as the writes of earlier builds were.
    // A turn is kept for one write: milliseconds.
    m_had = lockExclusivelyWithin(m_folder.get(), wait, deadline, std::min(turnPoll, wait.poll)) != FlockWait::Held;
}

void sayTurnKept(const QString& settingsPath, const LockWait& wait) noexcept
{
    try {
        noteLockWaitGaveUp(settingsPath);
        logging::logWarning("The settings file '{}' was not written: another writer of the settings in '{}' kept its "
                            "turn past {} ms.",
            settingsPath.toStdString(), QFileInfo(settingsPath).absolutePath().toStdString(), wait.bound.count());
    } catch (const std::exception&) {
    }
}

} // namespace zel::settings
