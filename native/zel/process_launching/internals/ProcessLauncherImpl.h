#pragma once

#include "zel/process_launching/ProcessLauncherImplementationInterface.h"

#include "platform/elevation/ChildProcess.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform::elevation {
class ElevationBackend;
}

namespace zel::process_launching::internal {

// Starts programs through the elevation backend and keeps the handle of the last started one:
// waits and kills go through it, never through a bare process id.
class ProcessLauncherImpl : public ProcessLauncherImplementationInterface {
public:
    // On the system's own backend.
    ProcessLauncherImpl();
    explicit ProcessLauncherImpl(std::shared_ptr<platform::elevation::ElevationBackend> backend);
    ~ProcessLauncherImpl() override;

    bool needsElevation(ElevationMode mode, const std::string& command) override;
    void launch(const std::string& command, const std::vector<Argument>& arguments, const std::string& initialDirectory,
        ElevationMode mode, Pid& pid, bool& elevated) override;
    void launchElevated(const std::string& command, const std::vector<Argument>& arguments,
        const std::string& initialDirectory, Pid& pid) override;
    ProcessExit waitForExit(ElevationMode mode, bool elevated) override;
    void kill() override;
    void stop(std::int32_t code) override;
    void resetPid() override;

    [[nodiscard]] Pid pid() const noexcept { return Pid(m_pid.load()); }
    [[nodiscard]] bool isStopped() const noexcept { return m_stopped.load(); }

private:
    // Keeps the child as the last started process.
    void adopt(const platform::elevation::ChildProcess& child);
    [[nodiscard]] platform::elevation::ChildProcess child() const;
    void plainStart(const std::string& command, const std::vector<Argument>& arguments,
        const std::string& initialDirectory, Pid& pid);
    void checkStart(const std::string& command, Pid pid) const;

    std::shared_ptr<platform::elevation::ElevationBackend> m_backend;
    // kill may read it from another thread.
    std::atomic<std::uint32_t> m_pid{0};
    std::mutex m_mutex; // guards the change of m_stopped together with m_stopCode
    std::atomic<bool> m_stopped{false};
    std::int32_t m_stopCode = 0;
    mutable std::mutex m_childMutex; // guards m_child
    platform::elevation::ChildProcess m_child;
};

} // namespace zel::process_launching::internal
