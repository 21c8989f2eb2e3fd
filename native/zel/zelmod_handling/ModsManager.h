#pragma once

#include "zel/file_system/Path.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/zelmod_handling/OutputLines.h"

#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <string>

class QTemporaryFile;

namespace platform::desktop_start {
class DesktopStarter;
}

namespace zel::zelmod_handling {

// The game folder the mods paths start from: "." stands for an empty one.
[[nodiscard]] std::string modsGameFolder(const std::string& gameDirectory);

// Deploys the player's mods with the game's modding tool, one deployment at a time, as a child
// process: its progress lines become percentages, its error output goes to a temporary log that
// stays on disk after a failure. Main thread.
class ModsManager : public QObject {
    Q_OBJECT

public:
    // Opens the error log through the desktop starter, the system's unless one is given (which
    // must outlive the manager).
    ModsManager(
        QString gameDirectory, QObject* parent, platform::desktop_start::DesktopStarter* desktopStarter = nullptr);

    // Starts a deployment unless one is running (logged).
    void deploy();
    [[nodiscard]] bool isDeploying() const;
    // Kills the running deployment, which then fails with -2; logged and ignored when none runs.
    void abortDeploy();
    // Asks the desktop to open the error log of the last failed deployment.
    void openErrorLog();

    [[nodiscard]] const fundamentals::Optional<file_system::Path>& errorLogPath() const noexcept
    {
        return m_errorLogPath;
    }
    [[nodiscard]] QString program() const { return m_process->program(); }
    [[nodiscard]] QStringList arguments() const { return m_process->arguments(); }

signals:
    void deployStarted();
    // Percent, from 0 to 100.
    void deployProgress(int completed);
    void deploySucceeded();
    // -2 aborted, -1 not started or not ended normally, otherwise the tool's exit code.
    void deployFailed(int exitCode);

private slots:
    void onReadyReadStandardOutput();
    void onErrorOccurred(QProcess::ProcessError exitStatus);
    void onDeployFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void cleanUpAfterDeploy();

private:
    // Forgets the error log file object; with keep the file stays on disk, else it goes with it.
    void releaseErrorLogFile(bool keepFile);
    void reportProgress(const QByteArray& line);

    QProcess* m_process = nullptr;
    QTemporaryFile* m_errorLogFile = nullptr;
    OutputLines m_outputLines;
    // Set from the abort request, cleared by the clean-up; both on the main thread, atomic so that
    // either order against the process handlers is safe.
    std::atomic<bool> m_aborted{false};
    fundamentals::Optional<file_system::Path> m_errorLogPath;
    platform::desktop_start::DesktopStarter* m_desktopStarter;
};

} // namespace zel::zelmod_handling
