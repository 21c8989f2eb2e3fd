/*
 * Picks Move or Rollback from the state files, starts the staged updater with it and answers what
 * was started. The arguments come from checkReadyStrategyArguments, which checks the folders
 * before runReadyStrategy uses them. For an elevated run saveSignedManifest must already have put
 * the manifest and signature into the staged folder, because verifyStagedComponent reads them from
 * there. Problems before the launch throw, whereas a failed launch is logged, reported and
 * answered with Abandon.
 */
#include "zel/updater_components/ReadyStrategy.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/crypto/Signature.h"
#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/fundamentals/FileDigests.h"
#include "zel/logging/Logging.h"
#include "zel/problem_reports/ProblemReportSender.h"
#include "zel/process_launching/Argument.h"
#include "zel/process_launching/ProcessError.h"
#include "zel/process_launching/ProcessLauncher.h"
#include "zel/process_launching/ProcessQueries.h"
#include "zel/updater_components/ManifestParser.h"
#include "zel/updater_metadata/LaunchingUpdaterFailedReport.h"
#include "zel/updater_metadata/UpdateFailureReason.h"
#include "zel/updater_shared/ManifestFilePaths.h"
#include "zel/updater_shared/SelfUpdateReports.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <filesystem>

namespace zel::updater_components {

namespace {

using error_handling::TracedError;
using updater_metadata::UpdateFailureReason;
using updater_metadata::UpdateStrategy;

// Builds the report only when a sender takes it: without one there is no report context either.
// A report that cannot be built must not change what the strategy does.
template <typename Report, typename... Arguments>
void sendReport(Arguments&&... arguments) noexcept
{
    // An exception leaving this noexcept function would end the process, so building the report
    // belongs inside the try as much as scheduling it.
    try {
        problem_reports::ProblemReportSender* sender = problem_reports::ProblemReportSender::instance();
        if (sender != nullptr) {
            (void)sender->scheduleReport(Report(std::forward<Arguments>(arguments)...));
        }
    } catch (const std::exception& error) {
        logging::logError("Failed to send a problem report. {}", error.what());
    }
}

// The error line, and the report with the same text.
void reportFailedLaunch(UpdateStrategy strategy, const std::exception& error, UpdateFailureReason reason)
{
    const std::string message = fmt::format("Failed to launch updater for '{}' strategy: {}", strategy, error.what());
    logging::logError("{}", message);
    sendReport<updater_metadata::internals::LaunchingUpdaterFailedReport>(message, failureReasonName(reason));
}

// Throws TracedError with the reason the folder does not match.
void checkStagedComponent(const std::string& folder, const std::string& executableFileName)
{
    // Both are read into memory once, and the same manifest text is verified and then parsed.
    // Reading the file again for the parser could give it text that the signature does not cover.
    const auto manifest = file_system::readFile(file_system::joinPath(folder, stagedManifestName));
    const auto signature = file_system::readFile(file_system::joinPath(folder, stagedSignatureName));
    if (!manifest.hasValue() || !signature.hasValue()) {
        throw TracedError("It has no signed manifest.");
    }
    // This has to precede the parsing: the file list and hashes below mean something only once the
    // signature vouches for them.
    if (!crypto::verifySignature(signature.value(), manifest.value())) {
        throw TracedError("The signature of its manifest is not valid.");
    }
    std::string version;
    UpdatableFiles files;
    UpdatableSymlinks symlinks;
    std::string baseUri;
    bool forceUpdate = false;
    // Only the file list is used below; the other variables are there because the parser fills
    // them.
    if (!parseManifest(manifest.value(), "localhost", version, files, symlinks, baseUri, forceUpdate)) {
        throw TracedError("Its manifest cannot be parsed.");
    }
    // A valid manifest of some other component would otherwise pass although it says nothing about
    // the file to be started. The whole normalised path is compared, so for the name "updater.exe"
    // an entry "bin/updater.exe" does not count.
    const bool executableListed = std::any_of(files.begin(), files.end(),
        [&](const auto& file) { return updater_shared::normalManifestPath(file->path) == executableFileName; });
    if (!executableListed) {
        throw TracedError(fmt::format("The manifest does not list '{}'.", executableFileName));
    }
    // The list holds at least the executable here, so the loop cannot pass by having nothing to
    // check. A listed file that is missing or differs ends the check at once.
    for (const auto& file : files) {
        const std::string path = updater_shared::joinManifestPath(folder, file->path).string();
        if (!fundamentals::verifyHash(path, file->sha256, &fundamentals::sha256OfFile)) {
            throw TracedError(fmt::format("The file '{}' does not have the SHA-256 of its manifest.", path));
        }
    }
}

} // namespace

ReadyStrategyArguments checkReadyStrategyArguments(
    const std::string& updaterFolder, const std::string& updaterFileName, const std::string& downloadFolder)
{
    if (updaterFolder.empty()) {
        throw TracedError("The download path cannot be empty.");
    }
    // With the error code, a folder that cannot be examined counts as no directory and gives the
    // message below instead of a filesystem exception.
    std::error_code error;
    if (!std::filesystem::is_directory(updaterFolder, error)) {
        throw TracedError("The download path, '" + updaterFolder + "', must point to an existing directory.");
    }
    if (updaterFileName.empty()) {
        throw TracedError("The updater file-name cannot be empty.");
    }
    // Either state file is enough to go on. What they say is read later, in runReadyStrategy.
    updater_shared::StateFiles stateFiles(downloadFolder);
    if (!file_system::exists(stateFiles.stateFile()) && !file_system::exists(stateFiles.inProgressFile())) {
        throw TracedError(fmt::format("The update state file does not exist in {}.", downloadFolder));
    }
    return {updaterFolder, updaterFileName, std::move(stateFiles)};
}

UpdateStrategy runReadyStrategy(const ReadyStrategyArguments& arguments, const commandline::CmdlineOptions& options,
    process_launching::ProcessLauncher& launcher, const fundamentals::Optional<std::string>& sessionArgument,
    bool elevate, const ElevationQuery& isElevated)
{
    logging::logDebug("Checking if in-progress state file exists.");
    // Only Downloaded leads to Move; any other state that is read gives Rollback, so a move that
    // may have begun is undone rather than started over. If the read throws, nothing has been
    // started yet.
    const UpdateStrategy strategy = arguments.stateFiles.readState() == updater_shared::UpdateState::Downloaded
        ? UpdateStrategy::Move
        : UpdateStrategy::Rollback;
    logging::logDebug("Selected strategy: {}", strategy);

    // An elevated start runs whatever lies in the staged folder with full rights.
    const bool runsElevated = elevate || (isElevated ? isElevated() : process_launching::isCurrentProcessElevated());
    // A child started without a change of elevation keeps this process's rights, so elevate being
    // false is not enough to skip the check. With elevate false and a query that answers true, the
    // component is still verified. The query is not asked when elevate is true, and without a
    // query the current process is examined.
    if (runsElevated && !verifyStagedComponent(arguments.updaterDirectory, arguments.updaterFileName)) {
        // sendReport lets no failure to build or schedule the report out, so the refusal below is
        // thrown either way.
        sendReport<updater_shared::SelfUpdateFailedReport>(
            updater_shared::SelfUpdateFailureReason::self_update_failed_hash_mismatch, arguments.updaterDirectory,
            options.toCommandLine());
        throw TracedError(fmt::format(
            "The updater in '{}' does not match its signed manifest; it is not started.", arguments.updaterDirectory));
    }

    // A copy, so the caller's options keep their own strategy and message box setting.
    commandline::CmdlineOptions childOptions(options);
    childOptions.setUpdateStrategy(fundamentals::toValueName(strategy));
    childOptions.setDisableUpdateMessageBox();
    process_launching::StartInfo startInfo;
    // Built from the same folder and file name that the check above was given, so that the file
    // started is the one that was verified.
    startInfo.command = file_system::joinPath(arguments.updaterDirectory, arguments.updaterFileName);
    startInfo.initialDirectory = arguments.updaterDirectory;
    startInfo.arguments = process_launching::argumentsFromOptions(childOptions);
    if (sessionArgument.hasValue()) {
        startInfo.arguments.emplace_back(sessionArgument.value());
    }
    // DontChange starts the child with the rights this process has, which is why those rights
    // counted in the check above.
    startInfo.elevationMode = elevate ? process_launching::ElevationMode::ElevateAllowSystemImpersonation
                                      : process_launching::ElevationMode::DontChange;
    startInfo.wait = false;

    // From here on a standard exception becomes a logged, reported Abandon. ProcessError is caught
    // first because it carries a reason of its own; the general handler in front would turn each
    // of them into unknown.
    try {
        const process_launching::LaunchedInfo launched = launcher.launch(startInfo);
        logging::logInformation("Launched updater from '{}'. It has process ID {}, and {} elevated.", startInfo.command,
            launched.pid, launched.elevated ? "is" : "is not");
        return strategy;
    } catch (const process_launching::ProcessError& error) {
        reportFailedLaunch(strategy, error, updater_metadata::failureReasonOf(error));
    } catch (const std::exception& error) {
        reportFailedLaunch(strategy, error, UpdateFailureReason::unknown);
    }
    // Reached only through one of the handlers, since a successful launch has already returned.
    return UpdateStrategy::Abandon;
}

void saveSignedManifest(const std::string& folder, const std::string& manifest, const std::string& signature)
{
    for (const auto& [name, text] :
        {std::pair{stagedManifestName, &manifest}, std::pair{stagedSignatureName, &signature}}) {
        // The text goes out by its length and without reformatting, because the signature covers
        // the exact bytes. If the second write fails, the manifest is left without its matching
        // signature.
        const std::string path = file_system::joinPath(folder, name);
        if (!file_system::WriteToFile(path, text->data(), text->size())) {
            throw TracedError(fmt::format("Failed to keep the signed manifest in '{}'.", path));
        }
    }
}

bool verifyStagedComponent(const std::string& folder, const std::string& executableFileName) noexcept
{
    // Turns each reason checkStagedComponent throws into a plain false, so callers need no
    // handler.
    try {
        checkStagedComponent(folder, executableFileName);
        return true;
    } catch (const std::exception& error) {
        // Logging may itself throw, and an exception leaving this noexcept function would end the
        // process.
        try {
            logging::logError(
                "The staged updater in '{}' does not match its signed manifest. {}", folder, error.what());
        } catch (...) {
            // Logging is best effort here; the answer stands.
        }
        return false;
    }
}

} // namespace zel::updater_components
