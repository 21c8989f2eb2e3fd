#pragma once

// The Ready strategy: when the launcher quits with an update staged, start the prefetched updater
// with Move (the staged files are complete) or Rollback (a move began and did not finish), as the
// state files of the download folder say. The prefetched updater lies in a folder the user can
// write and may be started elevated, so it is first checked against its signed manifest.

#include "zel/fundamentals/optional/Optional.h"
#include "zel/updater_metadata/UpdateStrategy.h"
#include "zel/updater_shared/StateFiles.h"
#include "zel/updater_shared/StrategyRunner.h"

#include <string>

namespace zel::commandline {
class CmdlineOptions;
}

namespace zel::process_launching {
class ProcessLauncher;
}

namespace zel::updater_components {

struct ReadyStrategyArguments {
    // The folder of the updater to start and its executable's file name.
    std::string updaterDirectory;
    std::string updaterFileName;
    // Those of the download folder.
    updater_shared::StateFiles stateFiles;
};

// The names the signed manifest of a staged component is kept under, inside the staged folder.
inline constexpr const char* stagedManifestName = "files-windows.json";
inline constexpr const char* stagedSignatureName = "files-windows.json.sig";

// Checks the folders and that a state file exists. Throws TracedError.
[[nodiscard]] ReadyStrategyArguments checkReadyStrategyArguments(
    const std::string& updaterFolder, const std::string& updaterFileName, const std::string& downloadFolder);

using updater_shared::ElevationQuery;

// Starts the updater with the strategy the state calls for, the given options (with that strategy
// and disableUpdateMessageBox) and the session argument, elevated when asked, without waiting.
// Answers the strategy it started, or Abandon when the start failed (logged and reported). A
// start that runs elevated (asked for, or inherited from this process) happens only after the
// staged updater matched its signed manifest; otherwise nothing is started and TracedError is
// thrown. The state-file read throws too.
[[nodiscard]] updater_metadata::UpdateStrategy runReadyStrategy(const ReadyStrategyArguments& arguments,
    const commandline::CmdlineOptions& options, process_launching::ProcessLauncher& launcher,
    const fundamentals::Optional<std::string>& sessionArgument, bool elevate, const ElevationQuery& isElevated = {});

// Keeps the manifest and its signature, exactly as received, in the staged folder. Throws
// TracedError when they cannot be written.
void saveSignedManifest(const std::string& folder, const std::string& manifest, const std::string& signature);

// True when the folder holds a manifest whose signature verifies with the built-in key, the
// executable is one of its files, and every file of it is in the folder with the SHA-256 the
// manifest gives. Logs the reason of a refusal; never throws.
[[nodiscard]] bool verifyStagedComponent(const std::string& folder, const std::string& executableFileName) noexcept;

} // namespace zel::updater_components
