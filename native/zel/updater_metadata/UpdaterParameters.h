#pragma once

#include "zel/updater_metadata/UpdateStrategy.h"

#include <chrono>
#include <string>

namespace zel::commandline {
class CmdlineOptions;
}

namespace zel::process_launching {
struct StartInfo;
}

namespace zel::updater_metadata {

// What a program tells the update scheduler about its updater: which component and file the
// updater is, how often to check, and how to start it for a strategy. The operations run on the
// scheduler's timer thread (and on the caller's thread for runUpdaterImmediately).
class UpdaterParameters {
public:
    virtual ~UpdaterParameters();

    // The period of the periodic check: "selfUpdateCheckIntervalSeconds" of the client's
    // config.json, 3600 when absent; read anew on every call.
    [[nodiscard]] virtual std::chrono::seconds checkInterval() const;
    // The first delay of the timer when a check is already due at construction.
    [[nodiscard]] virtual std::chrono::seconds dueCheckDelay() const = 0;
    // The least time between two notifications of an available update:
    // "selfUpdateRunIntervalSeconds", 21600 when absent; read anew on every call.
    [[nodiscard]] virtual std::chrono::seconds runInterval() const;
    // Fills the updater's options and the start description for a launch with the strategy.
    virtual void prepareLaunch(
        commandline::CmdlineOptions& options, process_launching::StartInfo& startInfo, const UpdateStrategy& strategy)
        = 0;
    // The folder into which a background prefetch places the new updater.
    [[nodiscard]] virtual std::string prefetchDirectory() const = 0;

    // The update component of the updater and the name of its folder in the prefetch folder.
    std::string updaterComponent;
    // The file name of the updater program.
    std::string updaterExecutable;

protected:
    UpdaterParameters(std::string component, std::string executable);
    UpdaterParameters(const UpdaterParameters&) = default;
    UpdaterParameters& operator=(const UpdaterParameters&) = default;
};

} // namespace zel::updater_metadata
