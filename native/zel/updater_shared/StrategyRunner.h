#pragma once

// The choice of the one update strategy of an updater process and its run: which component
// manager operations carry it out, the code the process ends with, the removal of the state files
// after a finished update and the error-display updater after a failed visible strategy. Runs on
// the thread that runs the strategy.

#include "zel/fundamentals/ReturnCode.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/updater_metadata/UpdateStrategy.h"

#include <functional>
#include <string>

namespace zel::commandline {
class CmdlineOptions;
}

namespace zel::process_launching {
class ProcessLauncher;
}

namespace zel::updater_shared {

class ComponentManagerInterface;
class IProgressVisualization;
class IUpdaterConfiguration;

// Whether the process runs elevated; throws as process_launching::isCurrentProcessElevated.
using ElevationQuery = std::function<bool()>;

// What the strategy works on. The references outlive the call.
struct StrategyContext {
    const IUpdaterConfiguration& configuration;
    ComponentManagerInterface& componentManager;
    // Empty asks the process itself.
    ElevationQuery isElevated = {};
};

// Starts the prefetched updater with the strategy that the state files of the download folder
// call for and answers that strategy (Abandon when it could not start it). The child gets the
// run's options with that strategy. Its argument checks, the state-file read and the check of the
// prefetched updater throw.
using ReadyStrategy = std::function<updater_metadata::UpdateStrategy(const std::string& updaterFolder,
    const std::string& updaterFileName, const std::string& downloadFolder, const commandline::CmdlineOptions& options,
    process_launching::ProcessLauncher& launcher, const fundamentals::Optional<std::string>& sessionArgument,
    bool elevate, const ElevationQuery& isElevated)>;

// One run of runUpdateStrategy.
struct StrategyRun {
    StrategyContext context;
    IProgressVisualization& visualisation;
    const commandline::CmdlineOptions& options;
    // The updater's own component, whose prefetched copy the Ready strategy starts.
    std::string updaterComponentId;
    // UTF-8; where the launcher and the updater are installed.
    std::string launcherDataFolder;
    std::string executableFileName;
    process_launching::ProcessLauncher& processLauncher;
    // Passed on to every child updater after its options.
    fundamentals::Optional<std::string> sessionArgument;
    // Registered with the component manager before a Move or Normal strategy when not empty.
    std::function<fundamentals::ReturnCode()> postMoveAction;
    ReadyStrategy readyStrategy;
};

// Abandon when a component is asked for without its path; Prefetch without a strategy option;
// else the strategy of exactly that name. Throws std::logic_error for any other name.
[[nodiscard]] updater_metadata::UpdateStrategy resolveUpdateStrategy(const StrategyContext& context);

// Runs the component manager operations of the strategy the options ask for (BackgroundNormal,
// BackgroundPrefetch, Prefetch, Move, Normal or Rollback).
[[nodiscard]] fundamentals::ReturnCode performStrategy(
    const StrategyContext& context, IProgressVisualization& visualisation);

// Resolves and performs the strategy and answers the code the process ends with. Exceptions that
// the strategies do not turn into codes reach the caller.
[[nodiscard]] fundamentals::ReturnCode runUpdateStrategy(const StrategyRun& run);

// Starts the updater installed in the launcher data folder with the strategy DisplayError,
// de-elevated, without waiting for it. Never throws.
void relaunchWithDisplayError(const commandline::CmdlineOptions& options, const std::string& launcherDataFolder,
    const std::string& executableFileName, process_launching::ProcessLauncher& launcher,
    const fundamentals::Optional<std::string>& sessionArgument) noexcept;

} // namespace zel::updater_shared
