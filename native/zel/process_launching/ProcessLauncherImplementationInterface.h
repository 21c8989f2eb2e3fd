#pragma once

#include "zel/process_launching/Argument.h"
#include "zel/process_launching/ElevationMode.h"
#include "zel/process_launching/Pid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zel::process_launching {

// How a waited-for process ended: its exit code, or the signal that ended it (then no exit code).
struct ProcessExit {
    std::int32_t exitCode = 0;
    // 0 when the process exited by itself.
    int signal = 0;
};

// The system side of the launcher: starting, waiting for and ending the last started process.
class ProcessLauncherImplementationInterface {
public:
    virtual ~ProcessLauncherImplementationInterface() = default;

    [[nodiscard]] virtual bool needsElevation(ElevationMode mode, const std::string& command) = 0;
    // Starts by the mode and checks that the process was started; elevated is set to false.
    virtual void launch(const std::string& command, const std::vector<Argument>& arguments,
        const std::string& initialDirectory, ElevationMode mode, Pid& pid, bool& elevated)
        = 0;
    // Starts through the elevation prompt (or plainly when already elevated).
    virtual void launchElevated(const std::string& command, const std::vector<Argument>& arguments,
        const std::string& initialDirectory, Pid& pid)
        = 0;
    // Waits without a time limit for the last started process to end. Throws ProcessError when
    // that cannot be waited for.
    virtual ProcessExit waitForExit(ElevationMode mode, bool elevated) = 0;
    // Ends the last started process when it still runs. May be called from another thread.
    virtual void kill() = 0;
    virtual void stop(std::int32_t code) = 0;
    virtual void resetPid() = 0;

protected:
    ProcessLauncherImplementationInterface() = default;
    ProcessLauncherImplementationInterface(const ProcessLauncherImplementationInterface&) = default;
    ProcessLauncherImplementationInterface& operator=(const ProcessLauncherImplementationInterface&) = default;
};

} // namespace zel::process_launching
