#pragma once

#include "zel/fundamentals/optional/Optional.h"
#include "zel/process_launching/LaunchedInfo.h"
#include "zel/process_launching/ProcessLauncherImplementationInterface.h"
#include "zel/process_launching/StartInfo.h"

#include <QtCore/QObject>

#include <memory>

namespace zel::process_launching {

// Starts a program from a StartInfo and, when asked, waits for its end and judges its exit code.
// Has no thread of its own: launch blocks its caller and emits the signals on that thread (the
// receivers connect directly). One thread launches at a time; kill may come from another.
class ProcessLauncher : public QObject {
    Q_OBJECT

public:
    // On the system's own implementation.
    ProcessLauncher();
    explicit ProcessLauncher(std::unique_ptr<ProcessLauncherImplementationInterface> implementation);
    ~ProcessLauncher() override;
    ProcessLauncher(const ProcessLauncher&) = delete;
    ProcessLauncher& operator=(const ProcessLauncher&) = delete;

protected:
    // Starts the current start info's program, elevated or not, and waits when it asks to.
    virtual LaunchedInfo launchProcess(bool elevate);

public:
    // Throws ProcessError, file_system::PathError, std::logic_error or what a receiver of
    // processLaunched throws, after emitting processFailed with the caller's start info.
    virtual LaunchedInfo launch(const StartInfo& startInfo);

    // Forgets the last started process and the current start info.
    void reset();

    // Ends the process of the launch in progress when it still runs; any thread.
    void kill();

    [[nodiscard]] const fundamentals::Optional<StartInfo>& currentStartInfo() const noexcept
    {
        return m_currentStartInfo;
    }

signals:
    void processLaunched(const zel::process_launching::LaunchedInfo& launchedInfo);
    void processTerminated(const zel::process_launching::LaunchedInfo& launchedInfo);
    void processFailed(const zel::process_launching::StartInfo& startInfo);

private:
    // Engaged only while a launch is in progress.
    fundamentals::Optional<StartInfo> m_currentStartInfo;
    std::unique_ptr<ProcessLauncherImplementationInterface> m_implementation;
};

} // namespace zel::process_launching
