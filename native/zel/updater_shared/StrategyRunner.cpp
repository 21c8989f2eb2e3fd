/*
 * Turns the options of an updater process into one strategy, runs it and settles the code the
 * process ends with. runUpdateStrategy resolves the strategy and decides what surrounds it: the
 * post-move action, the removal of the state files, the error display. performStrategy resolves it
 * again from the same context and makes the component manager calls. Abandon, DisplayError and
 * Ready are settled without performStrategy, which throws for them. Whatever is not caught on the
 * way, such as an unknown strategy name, reaches the caller of runUpdateStrategy.
 */
#include "zel/updater_shared/StrategyRunner.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/logging/Logging.h"
#include "zel/process_launching/ProcessLauncher.h"
#include "zel/process_launching/ProcessQueries.h"
#include "zel/process_launching/StartInfo.h"
#include "zel/updater_metadata/ReturnCodeDescriptions.h"
#include "zel/updater_shared/ComponentManagerInterface.h"
#include "zel/updater_shared/IProgressVisualization.h"
#include "zel/updater_shared/IUpdaterConfiguration.h"
#include "zel/updater_shared/NullVisualizator.h"
#include "zel/updater_shared/StateFiles.h"

#include <exception>
#include <stdexcept>
#include <unordered_map>

namespace zel::updater_shared {
namespace {

using fundamentals::ReturnCode;
using updater_metadata::UpdateStrategy;
namespace strategy_names = service_library::strategy_names;

// The names a caller may ask for; Abandon is only ever the outcome of a failed check.
const std::unordered_map<std::string, UpdateStrategy>& requestableStrategies()
{
    // Built at the first call and shared by later ones. Abandon has no entry, so no requested name
    // can lead to it.
    static const std::unordered_map<std::string, UpdateStrategy> strategies{
        {strategy_names::prefetch, UpdateStrategy::Prefetch},
        {strategy_names::backgroundPrefetch, UpdateStrategy::BackgroundPrefetch},
        {strategy_names::backgroundNormal, UpdateStrategy::BackgroundNormal},
        {strategy_names::normal, UpdateStrategy::Normal},
        {strategy_names::ready, UpdateStrategy::Ready},
        {strategy_names::rollback, UpdateStrategy::Rollback},
        {strategy_names::move, UpdateStrategy::Move},
        {strategy_names::displayError, UpdateStrategy::DisplayError},
    };
    return strategies;
}

// The configuration must already hold its options, because the result of options() is dereferenced
// here.
const commandline::CmdlineOptions& optionsOf(const StrategyContext& context)
{
    return *context.configuration.options();
}

// For the log only: the arguments "a" and "b c" become "a b c", so the result cannot be split back
// into arguments.
std::string joinedArguments(const commandline::CmdlineOptions& options)
{
    std::string joined;
    for (const std::string& argument : options.toArguments()) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += argument;
    }
    return joined;
}

// The background strategies run only elevated, unless the caller says it needs no elevation.
bool mayProceedUnelevated(const StrategyContext& context)
{
    // Tested first, so that a caller that needs no elevation never triggers the elevation query,
    // which may throw.
    if (optionsOf(context).noElevationRequired()) {
        return true;
    }
    // A query supplied in the context replaces the one on the process. performStrategy calls this
    // outside guarded, so an exception from either passes through to the caller.
    const bool elevated = context.isElevated ? context.isElevated() : process_launching::isCurrentProcessElevated();
    if (!elevated) {
        logging::logCritical("Updater is not elevated. Cannot proceed further.");
    }
    return elevated;
}

// Returns the code of the operation unchanged and turns a std::exception into the given failure
// code, so that runUpdateStrategy still gets a result to act on. Strategies run without it let
// their exceptions through.
template <typename Operation>
ReturnCode guarded(UpdateStrategy strategy, ReturnCode failure, Operation&& operation)
{
    try {
        return operation();
    } catch (const std::exception& exception) {
        logging::logError("Exception during {} strategy: {}", strategy, exception.what());
        return failure;
    }
}

void removeStateFiles(const std::string& downloadFolder)
{
    const StateFiles stateFiles(downloadFolder);
    logging::logDebug("Deleting in-progress state file.");
    // The marker goes before the JSON state file. If the removal stopped halfway in the other
    // order, a marker without a JSON file would make readState answer InProgress for an update
    // that is finished.
    file_system::deleteFile(stateFiles.inProgressFile());
    stateFiles.deleteStateFiles();
}

void displayError(ReturnCode result, const StrategyRun& run)
{
    logging::logError("Displaying error because of return code {:f}.", result);
    relaunchWithDisplayError(
        run.options, run.launcherDataFolder, run.executableFileName, run.processLauncher, run.sessionArgument);
}

// Hands the run to the prefetched updater. A std::exception on the way ends in the error display
// and InvalidParams, whichever step it came from.
ReturnCode runReady(const StrategyRun& run)
{
    try {
        if (!run.readyStrategy) {
            // Thrown inside the try block, so a missing strategy takes the same path as one that
            // fails: log, error display, InvalidParams.
            throw std::logic_error("No Ready strategy is available.");
        }
        // The prefetched copy lies in a folder named after its component: prefetch path "P" and id
        // "U" give "P/U". The error display starts the installed copy in the launcher data folder
        // instead.
        const std::string updaterFolder
            = file_system::joinPath(run.context.configuration.prefetchPath(), run.updaterComponentId);
        const UpdateStrategy started = run.readyStrategy(updaterFolder, run.executableFileName,
            run.context.configuration.downloadPath(), run.options, run.processLauncher, run.sessionArgument,
            !run.options.noElevationRequired(), run.context.isElevated);
        logging::logInformation("Ready strategy determined that the update strategy '{}' should proceed.", started);
        return ReturnCode::LaunchingUpdater;
    } catch (const std::exception& exception) {
        logging::logError("Failed to run the ready strategy. {}", exception.what());
        relaunchWithDisplayError(
            run.options, run.launcherDataFolder, run.executableFileName, run.processLauncher, run.sessionArgument);
        return ReturnCode::InvalidParams;
    }
}

} // namespace

// The path checks come before the strategy name, so a request that lacks a needed path yields
// Abandon even when its strategy name is unknown and would otherwise throw.
UpdateStrategy resolveUpdateStrategy(const StrategyContext& context)
{
    const commandline::CmdlineOptions& options = optionsOf(context);
    if (options.updateRedist() && !options.redistUpdatePath().hasValue()) {
        logging::logError("Redist path not provided, while redist update requested. Cannot perform update.");
        return UpdateStrategy::Abandon;
    }
    if (options.updateClient() && !options.clientUpdatePath().hasValue()) {
        logging::logError("Client component path not provided. Cannot perform update.");
        return UpdateStrategy::Abandon;
    }
    if (!options.updateStrategy().hasValue()) {
        return UpdateStrategy::Prefetch;
    }
    const std::string& name = options.updateStrategy().value();
    const auto& strategies = requestableStrategies();
    // The lookup is exact and case-sensitive; a name that differs only in case throws below.
    const auto found = strategies.find(name);
    if (found == strategies.end()) {
        throw std::logic_error("Supplied update strategy is unrecognized: " + name);
    }
    return found->second;
}

ReturnCode performStrategy(const StrategyContext& context, IProgressVisualization& visualisation)
{
    const UpdateStrategy strategy = resolveUpdateStrategy(context);
    logging::logInformation(
        "Performing a {} process with command line options '{}'.", strategy, joinedArguments(optionsOf(context)));
    ComponentManagerInterface& manager = context.componentManager;

    switch (strategy) {
    case UpdateStrategy::BackgroundNormal:
        // Checked before the manager is called, so a refused background run has downloaded
        // nothing.
        if (!mayProceedUnelevated(context)) {
            return ReturnCode::NeedElevation;
        }
        return manager.downloadAllComponents(visualisation);
    case UpdateStrategy::BackgroundPrefetch:
        if (!mayProceedUnelevated(context)) {
            return ReturnCode::NeedElevation;
        }
        // Differs from Prefetch below in the elevation check and in the last argument, false here
        // and true there.
        return guarded(
            strategy, ReturnCode::PrefetchFailed, [&] { return manager.prefetchUpdater(visualisation, false); });
    case UpdateStrategy::Prefetch:
        return guarded(
            strategy, ReturnCode::PrefetchFailed, [&] { return manager.prefetchUpdater(visualisation, true); });
    case UpdateStrategy::Move:
        return guarded(strategy, ReturnCode::FailedMovingFiles, [&] {
            // Before anything staged is read: a second Move started beside a running one must
            // stop here, having touched nothing, and none may come in between the two steps.
            if (const ReturnCode locked = manager.holdInstanceLock(ReturnCode::FailedMovingFiles);
                locked != ReturnCode::Successful) {
                // Returned before the release action exists, so a process that failed to get the
                // lock does not release it.
                return locked;
            }
            // Declared only once the lock is held, and kept in scope over both the verification
            // and the move, so its release also covers an early return or an exception from
            // either.
            const fundamentals::NamedDeferredAction release(
                "Releasing the lock of the move.", [&manager] { manager.releaseInstanceLock(); });
            // Must precede the move and run under the same lock: a staged version that fails here
            // is not moved, and its code becomes the result.
            const ReturnCode verified = manager.verifyPendingVersion();
            if (verified != ReturnCode::Successful) {
                return verified;
            }
            return manager.moveAllComponents(visualisation, false);
        });
    case UpdateStrategy::Normal: {
        // Two phases in one run. UpdatePending from the download leads on to the move; another
        // code, for instance UpdateNotNeeded, is already the final result.
        const ReturnCode downloaded = manager.downloadAllComponents(visualisation);
        // Only a download that staged files leaves something to move; with every file current
        // there is no state file for the move to mark.
        if (downloaded != ReturnCode::UpdatePending) {
            return downloaded;
        }
        // The move phase reports to this object, so the caller's visualisation follows the
        // download only.
        NullVisualizator moveVisualisation;
        return manager.moveAllComponents(moveVisualisation, false);
    }
    case UpdateStrategy::Rollback:
        // The undo works from the move records on disk: neither the manifests nor a staged copy
        // may stop it, or a half-done move would stay so for good.
        return manager.rollbackAllComponents(visualisation);
    // runUpdateStrategy handles these three itself. A direct call of performStrategy with one of
    // them ends in the exception below.
    case UpdateStrategy::Abandon:
    case UpdateStrategy::DisplayError:
    case UpdateStrategy::Ready:
        break;
    }
    throw std::logic_error(fmt::format("The {} strategy has no component manager operation.", strategy));
}

ReturnCode runUpdateStrategy(const StrategyRun& run)
{
    const UpdateStrategy strategy = resolveUpdateStrategy(run.context);
    logging::logInformation("Updater strategy resolved '{}' update strategy to perform.", strategy);

    switch (strategy) {
    case UpdateStrategy::Abandon:
        // Ends before the manager is touched, with no state file removed and no error updater
        // started.
        return ReturnCode::InvalidParams;
    case UpdateStrategy::BackgroundNormal:
    case UpdateStrategy::BackgroundPrefetch: {
        // Background results are only logged: a failure opens no error display, and the state
        // files stay.
        const ReturnCode result = performStrategy(run.context, run.visualisation);
        logging::logInformation("Background exit code: {:f}.", result);
        return result;
    }
    case UpdateStrategy::DisplayError:
        // This is where an updater started by relaunchWithDisplayError arrives. It returns without
        // performing anything, so one error display cannot start another.
        return ReturnCode::Successful;
    case UpdateStrategy::Ready:
        return runReady(run);
    case UpdateStrategy::Move:
    case UpdateStrategy::Normal:
    case UpdateStrategy::Prefetch: {
        // Has to happen before performStrategy, which runs the move. Prefetch calls no move
        // operation, so nothing is registered for it.
        if (strategy != UpdateStrategy::Prefetch && run.postMoveAction) {
            run.context.componentManager.addPostMoveAction(run.postMoveAction);
        }
        const ReturnCode result = performStrategy(run.context, run.visualisation);
        // A failed data migration comes after the files were moved, so the update is finished.
        if (result == ReturnCode::Successful || result == ReturnCode::UpdateNotNeeded
            || result == ReturnCode::LaunchingMigrationFailed) {
            removeStateFiles(run.context.configuration.downloadPath());
        }
        // LaunchingMigrationFailed meets both conditions: the state files are removed above and
        // the error is displayed here. With FailedMovingFiles only the error is displayed, and the
        // state files remain.
        if (result != ReturnCode::Successful && result != ReturnCode::UpdateNotNeeded) {
            displayError(result, run);
        }
        logging::logInformation("'{}' Updater exited with return code {:f}.", strategy, result);
        return result;
    }
    case UpdateStrategy::Rollback: {
        const ReturnCode result = performStrategy(run.context, run.visualisation);
        // Stricter than the case above: UpdateNotNeeded would count as a failure here. The state
        // files are not removed after a rollback.
        if (result != ReturnCode::Successful) {
            displayError(result, run);
        }
        return result;
    }
    }
    // Each case above returns, so only a value without a case gets here.
    throw std::logic_error(fmt::format("Unrecognized update strategy {:r}.", strategy));
}

// Called on failure paths whose return code is already settled, so a launch that fails is logged
// and changes nothing else. The handler covers std::exception; another type of exception would end
// the process because of noexcept.
void relaunchWithDisplayError(const commandline::CmdlineOptions& options, const std::string& launcherDataFolder,
    const std::string& executableFileName, process_launching::ProcessLauncher& launcher,
    const fundamentals::Optional<std::string>& sessionArgument) noexcept
{
    try {
        logging::logInformation("Re-launching updater with DisplayError strategy.");
        // A copy, because the caller's options must keep their own strategy. The child inherits
        // the other options unchanged.
        commandline::CmdlineOptions displayOptions(options);
        displayOptions.setUpdateStrategy(strategy_names::displayError);

        process_launching::StartInfo startInfo;
        startInfo.command = file_system::joinPath(launcherDataFolder, executableFileName);
        startInfo.initialDirectory = launcherDataFolder;
        startInfo.arguments = process_launching::argumentsFromOptions(displayOptions);
        if (sessionArgument.hasValue()) {
            // Appended after the arguments made from the options, the order that StrategyRun
            // promises for child updaters.
            startInfo.arguments.emplace_back(sessionArgument.value());
        }
        startInfo.elevationMode = process_launching::ElevationMode::Deelevate;
        // Without waiting, this process can return its code while the child is still running.
        startInfo.wait = false;
        (void)launcher.launch(startInfo);
    } catch (const std::exception& exception) {
        logging::logWarning(
            "Failed to run updater with strategy '{}'. {}", strategy_names::displayError, exception.what());
    }
}

} // namespace zel::updater_shared
