#include "zel/updater_components/ComponentManager.h"

#include "zel/commandline/CmdlineOptions.h"
#include "zel/error_handling/TracedError.h"
#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/file_system/FileOperations.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/fundamentals/Version.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/json/JsonFiles.h"
#include "zel/logging/Logging.h"
#include "zel/process_launching/ExecutableSuffix.h"
#include "zel/service_library/SharedConstants.h"
#include "zel/settings/CheckedSettingsWrite.h"
#include "zel/settings/UnfinishedWrites.h"
#include "zel/single_instance/WindowToFront.h"
#include "zel/updater_components/ComponentMover.h"
#include "zel/updater_components/ComponentUpdater.h"
#include "zel/updater_components/InstalledPaths.h"
#include "zel/updater_components/MoveCommit.h"
#include "zel/updater_components/MoveRecord.h"
#include "zel/updater_components/MoveSettlement.h"
#include "zel/updater_components/ReadyStrategy.h"
#include "zel/updater_components/RealFolders.h"
#include "zel/updater_components/RecordChecks.h"
#include "zel/updater_components/RedundantFilesRemover.h"
#include "zel/updater_components/Trash.h"
#include "zel/updater_components/UpdateFileDownloader.h"
#include "zel/updater_metadata/ReturnCodeDescriptions.h"
#include "zel/updater_metadata/UpdaterVerification.h"
#include "zel/updater_settings/ComponentRecords.h"
#include "zel/updater_settings/MountPoint.h"
#include "zel/updater_shared/FileManipulationReport.h"
#include "zel/updater_shared/IUpdaterConfiguration.h"
#include "zel/updater_shared/ManifestFilePaths.h"
#include "zel/updater_shared/NullVisualizator.h"
#include "zel/updater_shared/ProgressNotificationHandler.h"
#include "zel/updater_shared/StateFiles.h"
#include "zel/updater_shared/UpdatableComponent.h"
#include "zel/updater_shared/UpdaterInstanceLock.h"

#include "platform/elevation/ElevationBackend.h"

#include <QtCore/QSettings>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

namespace zel::updater_components {

using fundamentals::ReturnCode;
using updater_shared::UpdatableComponent;

namespace {

const std::string& launcherId = updater_settings::launcherComponent;
const std::string& updaterId = updater_settings::updaterComponent;
constexpr int currentGeneration = 7;
const fundamentals::Version legacyStateVersion{2, 0, 0, 0};

std::string updaterFileName()
{
    return process_launching::executableFileName(service_library::updaterProgramName);
}

// The instance lock of one operation: the one the manager holds for its strategy, or one of the
// operation's own, given back at its end.
struct OperationLock {
    updater_shared::UpdaterInstanceLock::Attempt own;
    // Null when no lock could be had.
    updater_shared::UpdaterInstanceLock* lock = nullptr;

    [[nodiscard]] ReturnCode failureCode(ReturnCode diskFailure) const noexcept { return own.failureCode(diskFailure); }
};

OperationLock lockForOperation(updater_shared::UpdaterInstanceLock* held, single_instance::ApplicationInstance* guard)
{
    if (held != nullptr) {
        return {{}, held};
    }
    OperationLock taken{updater_shared::UpdaterInstanceLock::take(guard)};
    taken.lock = taken.own.lock.get();
    return taken;
}

} // namespace

namespace internals {

ReturnCode retrievalReturnCode(MetadataRetrievalResult result)
{
    switch (result) {
    case MetadataRetrievalResult::OK:
        return ReturnCode::Successful;
    case MetadataRetrievalResult::ParsingError:
        return ReturnCode::FailedParsingMetadata;
    case MetadataRetrievalResult::FirewallSuspected:
        return ReturnCode::FailedDownloadFirewallSuspected;
    default:
        return ReturnCode::FailedDownloadMetadata;
    }
}

namespace {

// The codes both tables share; empty for the values they treat differently.
fundamentals::Optional<ReturnCode> sharedUpdateReturnCode(ComponentUpdateResult result)
{
    switch (static_cast<int>(result)) {
    case static_cast<int>(ComponentUpdateResult::Succeeded):
    case static_cast<int>(ComponentUpdateResult::NothingUpdated):
        return ReturnCode::Successful;
    case 2:
        return ReturnCode::FailedDownloadMetadata;
    case static_cast<int>(ComponentUpdateResult::PreparationFailed):
    case static_cast<int>(ComponentUpdateResult::DownloadFailed):
    case static_cast<int>(ComponentUpdateResult::VerificationFailed):
        return ReturnCode::FailedDownloadingFiles;
    case static_cast<int>(ComponentUpdateResult::CopyFailed):
        return ReturnCode::FailedMovingFiles;
    default:
        return {};
    }
}

} // namespace

ReturnCode downloadReturnCode(ComponentUpdateResult result)
{
    const auto shared = sharedUpdateReturnCode(result);
    if (shared.hasValue()) {
        return shared.value();
    }
    logging::logWarning("Unknown ComponentUpdateResult: {}.", static_cast<int>(result));
    return ReturnCode::Successful;
}

ReturnCode prefetchReturnCode(ComponentUpdateResult result)
{
    if (result == ComponentUpdateResult::PrefetchFolderFailed) {
        return ReturnCode::PrefetchFailed;
    }
    const auto shared = sharedUpdateReturnCode(result);
    if (shared.hasValue()) {
        return shared.value();
    }
    logging::logWarning("Unknown ComponentUpdateResult: {}.", static_cast<int>(result));
    return ReturnCode::Successful;
}

ReturnCode moverReturnCode(ComponentMoverResult result)
{
    switch (result) {
    case ComponentMoverResult::Moved:
        return ReturnCode::Successful;
    case ComponentMoverResult::MoveFailed:
    case ComponentMoverResult::Unassigned:
        return ReturnCode::FailedMovingFiles;
    case ComponentMoverResult::VerificationFailed:
        return ReturnCode::VerificationFailed;
    default:
        logging::logWarning("Unknown ComponentMoverResult: {}.", static_cast<int>(result));
        return ReturnCode::FailedMovingFiles;
    }
}

} // namespace internals

ComponentManager::ComponentManager(const updater_shared::IUpdaterConfiguration& configuration,
    http::RequestSender& sender, QSettings& settings, ComponentManagerEnvironment environment)
    : m_configuration(configuration)
    , m_sender(sender)
    , m_settings(settings)
    , m_environment(std::move(environment))
{
}

ComponentManager::~ComponentManager() = default;

bool ComponentManager::hasComponent(const std::string& componentId) const
{
    return m_components.contains(componentId);
}

void ComponentManager::addPostMoveAction(PostMoveAction action)
{
    const std::lock_guard lock(m_postMoveMutex);
    m_postMoveActions.push_back(std::move(action));
}

ReturnCode ComponentManager::holdInstanceLock(ReturnCode diskFailure)
{
    if (m_heldLock != nullptr) {
        return ReturnCode::Successful;
    }
    auto taken = updater_shared::UpdaterInstanceLock::take(m_environment.instanceGuard);
    if (taken.lock == nullptr) {
        return taken.failureCode(diskFailure);
    }
    m_heldLock = std::move(taken.lock);
    return ReturnCode::Successful;
}

void ComponentManager::releaseInstanceLock() noexcept
{
    m_heldLock.reset();
}

MetadataRetrievalResult ComponentManager::scheduleComponent(
    ComponentMap& target, const std::string& componentId, const std::string& installFolder, IWebConfigClient& client)
{
    const auto mountPoint = updater_settings::readMountPoint(m_settings, componentId);
    auto component = std::make_shared<UpdatableComponent>(
        componentId, mountPoint.version, mountPoint.channel, installFolder, m_environment.updateChannel);
    const MetadataRetrievalResult result = client.retrieveManifest(component);
    logging::logInformation("Scheduling update for component '{}' at path '{}'.", componentId, installFolder);
    target.emplace(componentId, std::move(component));
    return result;
}

ReturnCode ComponentManager::scheduleByOption(ComponentMap& target, IWebConfigClient& client, bool asked,
    const fundamentals::Optional<std::string>& path, const std::string& componentId)
{
    if (!asked) {
        return ReturnCode::Successful;
    }
    if (!path.hasValue()) {
        if (componentId == updaterId) {
            logging::logWarning("Redistributable path not specified, skipping redist components.");
        } else {
            logging::logWarning("Client path not specified, skipping client component.");
        }
        return ReturnCode::Successful;
    }
    return internals::retrievalReturnCode(scheduleComponent(target, componentId, path.value(), client));
}

ReturnCode ComponentManager::scheduleAllComponents(ComponentMap& target)
{
    const commandline::CmdlineOptions& options = *m_configuration.options();
    WebConfigClient client(m_configuration, m_sender, m_environment.hosts, m_environment.reports);
    const ReturnCode redist
        = scheduleByOption(target, client, options.updateRedist(), options.redistUpdatePath(), updaterId);
    if (redist != ReturnCode::Successful) {
        return redist;
    }
    return scheduleByOption(target, client, options.updateClient(), options.clientUpdatePath(), launcherId);
}

fundamentals::Optional<fundamentals::Version> ComponentManager::remoteVersionOf(const std::string& componentId) const
{
    try {
        const auto found = m_components.find(componentId);
        if (found == m_components.end()) {
            throw error_handling::TracedError("The component is not scheduled.");
        }
        return fundamentals::Version::parse(found->second->remoteVersion);
    } catch (const std::exception& exception) {
        logging::logError("Failed to locate version for component '{}'. {}", componentId, exception.what());
        return {};
    }
}

void ComponentManager::prepareDownloadDirectory() const
{
    const std::string& folder = m_configuration.downloadPath();
    logging::logInformation("Preparing download directory '{}'.", folder);
    try {
        if (folder.empty()) {
            logging::logWarning("Empty path passed to fileOrDirectoryExists function");
        } else if (file_system::directoryExists(folder) || file_system::fileExists(folder)
            || std::filesystem::is_symlink(folder)) {
            logging::logInformation("Moving and deleting file or directory '{}'.", folder);
            // Through the trash inside it, so that a kill half-way leaves nothing beside the
            // installed files. A file or a link in its place goes itself, never what a link
            // points to.
            const bool cleared = Trash::isRealFolder(folder) ? Trash(folder).discardContentOf(folder)
                                                             : file_system::deleteFileOrDirectory(folder);
            if (!cleared) {
                throw error_handling::TracedError("The download folder '" + folder + "' cannot be emptied.");
            }
        }
        file_system::createDirectories(folder);
        logging::logInformation("Successfully prepared download directory.");
    } catch (const std::exception& exception) {
        logging::logError("Failed to prepare download directory: {}", exception.what());
        throw;
    }
}

ReturnCode ComponentManager::downloadAllComponents(updater_shared::IProgressVisualization& visualisation)
{
    const commandline::CmdlineOptions& options = *m_configuration.options();
    if (!options.forceUpdate() && options.noUpdatePending()) {
        logging::logInformation("Skipping update as it's not forced and 'no update pending' flag is set.");
        return ReturnCode::UpdateNotNeeded;
    }
    logging::logInformation("Update is starting...");
    const OperationLock taken = lockForOperation(m_heldLock.get(), m_environment.instanceGuard);
    if (taken.lock == nullptr) {
        return taken.failureCode(ReturnCode::SetUpVessaDirectoriesFailed);
    }
    clearLeftovers();
    // A move that an earlier run committed is settled, and one it did not commit is undone, before
    // their records could go with the folder.
    const CommittedMove committed = committedMove();
    if (const ReturnCode finished = finishCommittedMove(committed, true); finished != ReturnCode::Successful) {
        return finished;
    }
    if (const ReturnCode undone = undoUnfinishedMove(); undone != ReturnCode::Successful) {
        return undone;
    }
    const ReturnCode result = scheduleAllComponents(m_components);

    const updater_shared::StateFiles stateFiles(m_configuration.downloadPath());
    const auto launcherRemote = remoteVersionOf(launcherId);
    try {
        if (m_components.contains(launcherId)
            && (file_system::exists(stateFiles.stateFile()) || file_system::exists(stateFiles.legacyStateFile()))) {
            const auto recorded = stateFiles.readVersionInfo();
            if (launcherRemote.hasValue() && recorded.version == launcherRemote.value()
                && recorded.generation == currentGeneration) {
                logging::logInformation("Found state file with up-to-date version '{}'.", recorded.version);
            } else {
                logging::logInformation("Found old state file with version '{}'.", recorded.version);
                logging::logDebug("Deleting state file.");
                stateFiles.deleteStateFiles();
            }
        }
    } catch (const std::exception& exception) {
        logging::logWarning(
            "Exception while reading state file version. State file will be removed. {}", exception.what());
        try {
            stateFiles.deleteStateFiles();
        } catch (const std::exception& deletion) {
            logging::logError("Failed to delete updater state files: {}.", deletion.what());
        }
    }

    if (result != ReturnCode::Successful) {
        m_components.clear();
        return result;
    }
    if (!launcherRemote.hasValue()) {
        return ReturnCode::FailedDownloadMetadata;
    }
    prepareDownloadDirectory();
    std::vector<std::string> current;
    {
        updater_shared::ProgressNotificationHandler handler(m_components, visualisation);
        const ReturnCode downloaded = downloadComponents(handler, options.forceUpdate(), current);
        if (downloaded != ReturnCode::Successful) {
            return downloaded;
        }
    }
    const bool anyStaged = std::any_of(
        m_components.begin(), m_components.end(), [](const auto& entry) { return !entry.second->stagedFiles.empty(); });
    if (!anyStaged) {
        return settleVersionInPlace(current);
    }
    if (const ReturnCode written = writeStateFiles(launcherRemote.value()); written != ReturnCode::Successful) {
        return written;
    }
    return ReturnCode::UpdatePending;
}

ReturnCode ComponentManager::writeStateFiles(const fundamentals::Version& launcherVersion) const
{
    const updater_shared::StateFiles stateFiles(m_configuration.downloadPath());
    try {
        logging::logDebug("Creating state file with version '{}'.", launcherVersion);
        logging::logDebug("Creating a legacy state file with version '{}'.", legacyStateVersion);
        stateFiles.writeLegacy(stateFiles.legacyStateFile(), legacyStateVersion);
        stateFiles.write(stateFiles.stateFile(), launcherVersion);
        return ReturnCode::Successful;
    } catch (const error_handling::TracedError& error) {
        // The reason is in the lines before; an ordinary failure of the download needs no trace.
        logging::logError("The downloaded update cannot be recorded as staged. {}", error.message());
    }
    // A legacy state file alone would name an update that is not staged.
    removeStateFiles();
    return ReturnCode::FailedDownloadingFiles;
}

ReturnCode ComponentManager::downloadComponents(
    updater_shared::ProgressNotificationHandler& handler, bool force, std::vector<std::string>& current)
{
    UpdateFileDownloader downloader(m_sender, m_environment.transferRateFloor);
    std::vector<std::string> unchanged;
    for (const auto& [id, component] : m_components) {
        // Records that already name the version served, with backups beside its files: a move
        // whose commit was lost after it rewrote them. Its files are checked like an update's.
        const bool unsettled = component->localVersion == component->remoteVersion && hasBackups(*component);
        if (!force && !unsettled && !isUpdateNeeded(component, downloader)) {
            unchanged.push_back(id);
            continue;
        }
        if (const ReturnCode result = downloadComponent(handler, downloader, id); result != ReturnCode::Successful) {
            return result;
        }
        if (component->stagedFiles.empty()) {
            current.push_back(id);
        }
    }
    const bool anyStaged = std::any_of(
        m_components.begin(), m_components.end(), [](const auto& entry) { return !entry.second->stagedFiles.empty(); });
    if (!anyStaged) {
        return ReturnCode::Successful;
    }
    // The move checks every file of every component: a file of one whose version does not change,
    // edited or lost, would otherwise stop every move of the others.
    for (const auto& id : unchanged) {
        logging::logInformation(
            "Checking the files of component '{}' against its version, which stays beside the update.", id);
        if (const ReturnCode result = downloadComponent(handler, downloader, id); result != ReturnCode::Successful) {
            return result;
        }
    }
    return ReturnCode::Successful;
}

bool ComponentManager::isUpdateNeeded(
    const std::shared_ptr<UpdatableComponent>& component, UpdateFileDownloader& downloader)
{
    return ComponentUpdater(component, m_configuration, downloader, m_sender, m_environment.testEnvironment)
        .isUpdateNeeded();
}

ReturnCode ComponentManager::downloadComponent(
    updater_shared::ProgressNotificationHandler& handler, UpdateFileDownloader& downloader, const std::string& id)
{
    const auto& component = m_components.at(id);
    handler.currentComponent = id;
    ComponentUpdater updater(component, m_configuration, downloader, m_sender, m_environment.testEnvironment);
    QObject::connect(&updater, &ComponentUpdater::bytesUpdated, &handler,
        &updater_shared::ProgressNotificationHandler::handleComponentBytesUpdated, Qt::DirectConnection);
    return internals::downloadReturnCode(updater.downloadComponent(component->baseUri, component->stagedFiles));
}

bool ComponentManager::hasBackups(const UpdatableComponent& component)
{
    return std::any_of(component.files.begin(), component.files.end(), [&](const auto& file) {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(
            updater_shared::joinManifestPath(component.installPath, file->path).string() + ".old", error));
    });
}

bool ComponentManager::recordsDescribe(const UpdatableComponent& component)
{
    if (hasBackups(component) || recordsAnOlderVersion(component)) {
        return false;
    }
    std::set<std::string> files;
    for (const auto& file : component.files) {
        files.insert(updater_shared::joinManifestPath(component.installPath, file->path).string());
    }
    const auto recorded = updater_settings::readComponentFiles(m_settings, component.id);
    return std::set<std::string>(recorded.begin(), recorded.end()) == files;
}

bool ComponentManager::recordsAnOlderVersion(const UpdatableComponent& component)
{
    try {
        return fundamentals::Version::parse(component.localVersion)
            < fundamentals::Version::parse(component.remoteVersion);
    } catch (const std::exception&) {
        return true;
    }
}

ReturnCode ComponentManager::settleVersionInPlace(const std::vector<std::string>& current)
{
    // A move that was interrupted and could not be undone, or whose commit was lost, may have put
    // the version served in place without its records: the backups beside its files, or records
    // that list other files, say so.
    ComponentMap unsettled;
    for (const auto& id : current) {
        const auto& component = m_components.at(id);
        if (!recordsDescribe(*component)) {
            unsettled.emplace(id, component);
        }
    }
    if (unsettled.empty()) {
        return ReturnCode::Successful;
    }
    logging::logInformation("The files of the version served are in place without their records; settling them.");
    std::swap(unsettled, m_components);
    const ReturnCode saved = saveComponentRecords(true);
    std::swap(unsettled, m_components);
    if (saved == ReturnCode::Successful) {
        removeStateFiles();
    }
    return saved;
}

ReturnCode ComponentManager::prefetchUpdater(
    updater_shared::IProgressVisualization& visualisation, bool launchPrefetched)
{
    const commandline::CmdlineOptions& options = *m_configuration.options();
    const bool force = options.forceUpdate();
    logging::logInformation("Prefetch is starting...");
    const OperationLock taken = lockForOperation(m_heldLock.get(), m_environment.instanceGuard);
    if (taken.lock == nullptr) {
        return taken.failureCode(ReturnCode::SetUpVessaDirectoriesFailed);
    }
    if (!options.redistUpdatePath().hasValue()) {
        return ReturnCode::InvalidParams;
    }
    ComponentMap local;
    WebConfigClient client(m_configuration, m_sender, m_environment.hosts, m_environment.reports);
    const auto retrieved = scheduleComponent(local, updaterId, options.redistUpdatePath().value(), client);
    if (retrieved != MetadataRetrievalResult::OK) {
        return internals::retrievalReturnCode(retrieved);
    }
    const auto& component = local.at(updaterId);
    UpdateFileDownloader downloader(m_sender, m_environment.transferRateFloor);
    ComponentUpdater updater(component, m_configuration, downloader, m_sender, m_environment.testEnvironment);
    bool prefetched = false;
    ComponentUpdateResult updated{};
    // A copy of the installed files is the version served only where they are its files: the
    // records may name a version whose files are not those in place (a move finished forward).
    if (force || updater.isUpdateNeeded() || !updater.isInstalledCopyCurrent()) {
        updater_shared::ProgressNotificationHandler handler(local, visualisation);
        handler.currentComponent = updaterId;
        QObject::connect(&updater, &ComponentUpdater::bytesUpdated, &handler,
            &updater_shared::ProgressNotificationHandler::handleComponentBytesUpdated, Qt::DirectConnection);
        updated = updater.prefetchComponent(component->baseUri);
        prefetched = true;
    } else {
        updated = updater.trampolineFiles();
    }
    if (updated != ComponentUpdateResult::Succeeded && updated != ComponentUpdateResult::NothingUpdated) {
        return internals::prefetchReturnCode(updated);
    }
    const std::string folder = file_system::joinPath(m_configuration.prefetchPath(), updaterId);
    try {
        // The Ready strategy checks the copy against this before it starts it elevated.
        saveSignedManifest(folder, component->signedManifest, component->manifestSignature);
    } catch (const std::exception& exception) {
        logging::logError("Could not keep the signed manifest of the prefetched updater. {}", exception.what());
        return ReturnCode::PrefetchFailed;
    }
    if (!launchPrefetched) {
        return ReturnCode::Successful;
    }
    return launchPrefetchedUpdater(prefetched, *taken.lock);
}

ReturnCode ComponentManager::launchPrefetchedUpdater(bool prefetched, updater_shared::UpdaterInstanceLock& lock)
{
    const std::string folder = file_system::joinPath(m_configuration.prefetchPath(), updaterId);
    if (!updater_metadata::verifyUpdater(folder, updaterFileName())) {
        return ReturnCode::PrefetchFailed;
    }
    commandline::CmdlineOptions newOptions(*m_configuration.options());
    newOptions.setUpdateStrategy(service_library::strategy_names::normal);
    if (!prefetched && !isAnyComponentUpdateNeeded()) {
        newOptions.setNoUpdatePending();
    }
    // The absolute path: a bare file name would be looked up on the search path.
    const std::string program = file_system::joinPath(folder, updaterFileName());
    lock.releaseEarly();
    qint64 processId = -1;
    try {
        // The started copy outlives this updater; the dropped handle reaps it when it ends first.
        processId = platform::elevation::startDetached({program, newOptions.toArguments(), folder}).pid();
    } catch (const platform::elevation::StartError&) {
        logging::logError("Could not launch prefetched Updater!");
        return ReturnCode::PrefetchFailed;
    }
    if (processId != -1 && !single_instance::bringProcessWindowToFront(static_cast<std::uint32_t>(processId))) {
        logging::logWarning("Failed to bring process {} to the top.", processId);
    }
    return ReturnCode::Successful;
}

bool ComponentManager::isAnyComponentUpdateNeeded()
{
    const commandline::CmdlineOptions& options = *m_configuration.options();
    WebConfigClient client(m_configuration, m_sender, m_environment.hosts, m_environment.reports);
    UpdateFileDownloader downloader(m_sender);
    const std::vector<std::tuple<bool, fundamentals::Optional<std::string>, std::string>> steps{
        {options.updateRedist(), options.redistUpdatePath(), updaterId},
        {options.updateClient(), options.clientUpdatePath(), launcherId},
    };
    for (const auto& [asked, path, id] : steps) {
        ComponentMap map;
        if (scheduleByOption(map, client, asked, path, id) != ReturnCode::Successful) {
            return true;
        }
        for (const auto& [componentId, component] : map) {
            ComponentUpdater updater(component, m_configuration, downloader, m_sender, m_environment.testEnvironment);
            if (updater.isUpdateNeeded()) {
                return true;
            }
        }
    }
    return false;
}

bool ComponentManager::downloadFolderIsUsable() const
{
    const std::string& folder = m_configuration.downloadPath();
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        logging::logError("The download folder '{}' cannot be used. {}", folder, error.message());
        return false;
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        logging::logError("The download folder '{}' cannot be used. {}", folder,
            std::make_error_code(std::errc::not_a_directory).message());
        return false;
    }
    return true;
}

ReturnCode ComponentManager::verifyPendingVersion()
{
    // No staged update can be read from it: the disk is at fault, not the update's metadata.
    if (!downloadFolderIsUsable()) {
        return ReturnCode::FailedMovingFiles;
    }
    const ReturnCode result = scheduleAllComponents(m_components);
    if (result != ReturnCode::Successful) {
        m_components.clear();
        return result;
    }
    const updater_shared::StateFiles stateFiles(m_configuration.downloadPath());
    updater_shared::VersionInfo recorded;
    fundamentals::Optional<fundamentals::Version> launcherRemote;
    try {
        recorded = stateFiles.readVersionInfo();
        launcherRemote = remoteVersionOf(launcherId);
    } catch (const error_handling::TracedError& error) {
        logging::logError("Failed to obtain metadata. {}", error.what());
        return ReturnCode::FailedDownloadMetadata;
    }
    const fundamentals::Version remote = launcherRemote.hasValue() ? launcherRemote.value() : fundamentals::Version{};
    if (recorded.version != remote || recorded.generation != currentGeneration) {
        logging::logError("Version mismatch: {} (pending) vs {} (remote). Aborting update.", recorded.version, remote);
        return ReturnCode::FailedDownloadMetadata;
    }
    for (const auto& [id, component] : m_components) {
        ComponentMover mover(m_configuration, component);
        if (!mover.collectFilesToMove()) {
            return ReturnCode::FailedParsingMetadata;
        }
    }
    return ReturnCode::Successful;
}

ReturnCode ComponentManager::moveAllComponents(updater_shared::IProgressVisualization& visualisation, bool /*unused*/)
{
    const OperationLock taken = lockForOperation(m_heldLock.get(), m_environment.instanceGuard);
    if (taken.lock == nullptr) {
        return taken.failureCode(ReturnCode::FailedMovingFiles);
    }
    clearLeftovers();
    updater_shared::StateFiles(m_configuration.downloadPath()).createInProgress();
    const ReturnCode result = moveComponents(visualisation);
    if (result != ReturnCode::Successful) {
        return result;
    }
    const ReturnCode saved = saveComponentRecords();
    if (saved == ReturnCode::Successful) {
        removeStateFiles();
    }
    return saved;
}

ReturnCode ComponentManager::moveComponents(updater_shared::IProgressVisualization& visualisation)
{
    updater_shared::ProgressNotificationHandler handler(m_components, visualisation);
    std::vector<ComponentMover> movers;
    movers.reserve(m_components.size());
    for (const auto& [id, component] : m_components) {
        handler.currentComponent = id;
        ComponentMover mover(m_configuration, component);
        QObject::connect(&mover, &ComponentMover::bytesUpdated, &handler,
            &updater_shared::ProgressNotificationHandler::handleComponentBytesUpdated, Qt::DirectConnection);
        logging::logInformation("Moving files of the component: '{}'.", id);
        const ComponentMoverResult moved = mover.moveFiles(component->stagedFiles);
        if (moved != ComponentMoverResult::Moved) {
            logging::logWarning("Updater failed moving files for component '{}'.", id);
            (void)mover.undo();
            const ReturnCode code = internals::moverReturnCode(moved);
            for (auto& kept : movers) {
                (void)kept.deleteBackups(true);
            }
            return code;
        }
        logging::logInformation(
            "Moving files complete for component '{}', total {} files moved", id, component->stagedFiles.size());
        movers.push_back(std::move(mover));
    }

    std::vector<PostMoveAction> actions;
    {
        const std::lock_guard lock(m_postMoveMutex);
        actions = m_postMoveActions;
    }
    ReturnCode result = ReturnCode::Successful;
    for (const auto& action : actions) {
        result = action();
        if (result != ReturnCode::Successful) {
            break;
        }
    }
    if (result != ReturnCode::Successful) {
        for (auto& mover : movers) {
            (void)mover.deleteBackups(true);
        }
    }
    // On success the backups go once the move is committed (saveComponentRecords), so that an
    // undo finds them up to that moment.
    return result;
}

ReturnCode ComponentManager::rollbackAllComponents(updater_shared::IProgressVisualization& visualisation)
{
    const OperationLock taken = lockForOperation(m_heldLock.get(), m_environment.instanceGuard);
    if (taken.lock == nullptr) {
        return taken.failureCode(ReturnCode::FailedMovingFiles);
    }
    clearLeftovers();
    // Past its commit a move is finished, never undone: its backups may be gone already.
    const CommittedMove committed = committedMove();
    if (committed.present) {
        logging::logInformation("The interrupted move was committed; finishing it instead of rolling back.");
        return finishCommittedMove(committed, false);
    }
    if (m_components.empty()) {
        scheduleInstalledComponents();
    }
    return undoMoves(visualisation) ? ReturnCode::Successful : ReturnCode::RollbackCleanUpFailed;
}

bool ComponentManager::undoMoves(updater_shared::IProgressVisualization& visualisation)
{
    updater_shared::ProgressNotificationHandler handler(m_components, visualisation);
    // Each mover undoes from the record its component's move left on disk, also in a process other
    // than the one that moved; staged copies that were not moved yet stay where they are. Every
    // component is tried, so that one that fails does not keep the others from their old version.
    bool undone = true;
    for (const auto& [id, component] : m_components) {
        handler.currentComponent = id;
        ComponentMover mover(m_configuration, component);
        QObject::connect(&mover, &ComponentMover::bytesUpdated, &handler,
            &updater_shared::ProgressNotificationHandler::handleComponentBytesUpdated, Qt::DirectConnection);
        if (!mover.undo()) {
            logging::logError("Failed to roll back component '{}'; the update state files are kept.", id);
            undone = false;
        }
    }
    if (!undone) {
        // The state files stay, so that the next Ready run tries the rollback again.
        return false;
    }
    removeStateFiles();
    return true;
}

ConfiguredComponents ComponentManager::configuredComponents() const
{
    return updater_components::configuredComponents(*m_configuration.options());
}

bool ComponentManager::hasMoveRecords() const
{
    return !componentsWithMoveRecords().empty();
}

std::set<std::string> ComponentManager::componentsWithMoveRecords() const
{
    std::set<std::string> recorded;
    for (const auto& [id, installFolder] : configuredComponents()) {
        std::error_code error;
        if (std::filesystem::exists(
                std::filesystem::symlink_status(ComponentMover::recordPathOf(m_configuration, id), error))) {
            recorded.insert(id);
        }
    }
    return recorded;
}

CommittedMove ComponentManager::committedMove() const
{
    // The pending update is gathered only where there is a commit to hold against it.
    const std::string& folder = m_configuration.downloadPath();
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(moveCommitPath(folder), error))
        && !std::filesystem::exists(std::filesystem::symlink_status(moveCommitCopyPath(folder), error))) {
        return {};
    }
    return readCommittedMove(folder, configuredComponents(), pendingUpdate());
}

PendingUpdate ComponentManager::pendingUpdate() const
{
    PendingUpdate pending;
    // The state files name the launcher's version of the update.
    const updater_shared::StateFiles stateFiles(m_configuration.downloadPath());
    try {
        if (file_system::exists(stateFiles.stateFile()) || file_system::exists(stateFiles.legacyStateFile())) {
            pending.versions.emplace(launcherId, stateFiles.readVersionInfo().version);
        }
    } catch (const std::exception& exception) {
        logging::logWarning("The state files name no version of the pending update: {}", exception.what());
    }
    pending.channels = {updater_shared::validateChannel(m_environment.updateChannel),
        std::string(service_library::defaultUpdateChannel)};
    pending.recordedComponents = componentsWithMoveRecords();
    // Each move record names the version its move put in place; what self-update.ini names says how
    // far the settling came.
    for (const auto& id : pending.recordedComponents) {
        try {
            pending.moveRecords.emplace(id, readMoveRecord(ComponentMover::recordPathOf(m_configuration, id)));
        } catch (const std::exception& exception) {
            logging::logWarning(
                "The move record of '{}' names nothing of the pending update: {}", id, exception.what());
        }
    }
    // As they are on disk now: the settings were read when the process started, before the
    // updater's lock was taken, and another run may have settled a move since. A read, not a write.
    settings::rereadSettingsFile(m_settings);
    for (const auto& [id, installFolder] : configuredComponents()) {
        pending.records.emplace(id,
            RecordedComponent{updater_settings::readMountPoint(m_settings, id).version,
                updater_settings::readComponentFiles(m_settings, id)});
    }
    return pending;
}

ReturnCode ComponentManager::undoUnfinishedMove()
{
    if (!hasMoveRecords()) {
        return ReturnCode::Successful;
    }
    logging::logInformation("A move was interrupted before its commit; undoing it from its records.");
    ComponentMap installed;
    std::swap(installed, m_components);
    scheduleInstalledComponents();
    updater_shared::NullVisualizator visualisation;
    const bool undone = undoMoves(visualisation);
    std::swap(installed, m_components);
    if (undone) {
        return ReturnCode::Successful;
    }
    // What could not be undone is finished forward: the download stages what differs from the
    // version served, and a version already in place gets its records. The state files go first,
    // so that no Ready starts a rollback that would find nothing to undo once the records went
    // with the download folder, and report success.
    logging::logWarning("The interrupted move cannot be undone from its records; it is finished forward.");
    if (!recordVersionsUnknown()) {
        return ReturnCode::FailedMovingFiles;
    }
    removeStateFiles();
    return ReturnCode::Successful;
}

bool ComponentManager::recordVersionsUnknown(const std::vector<CommittedFile>& refusedCommitFiles)
{
    MoveCommit unknown;
    settings::rereadSettingsFile(m_settings);
    for (const auto& [id, installFolder] : configuredComponents()) {
        fundamentals::Optional<MoveRecord> record;
        const std::string path = ComponentMover::recordPathOf(m_configuration, id);
        try {
            if (file_system::fileExists(path)) {
                record = readMoveRecord(path);
            }
        } catch (const std::exception& exception) {
            logging::logWarning("The move record of '{}' names nothing in place: {}", id, exception.what());
        }
        unknown.components.push_back(
            recordsOfUnknownVersion(m_settings, id, installFolder, record, refusedCommitFiles));
    }
    if (writeRecords(m_settings, unknown)) {
        logging::logInformation("The records name no version until the version served is settled.");
        return true;
    }
    logging::logError("Could not write the self-update records to '{}'; the move is finished forward at the next run.",
        m_settings.fileName().toStdString());
    return false;
}

void ComponentManager::scheduleInstalledComponents()
{
    const commandline::CmdlineOptions& options = *m_configuration.options();
    for (const auto& [asked, path, id] : {std::tuple{options.updateRedist(), options.redistUpdatePath(), updaterId},
             std::tuple{options.updateClient(), options.clientUpdatePath(), launcherId}}) {
        if (!asked || !path.hasValue()) {
            continue;
        }
        const auto mountPoint = updater_settings::readMountPoint(m_settings, id);
        m_components.emplace(id,
            std::make_shared<UpdatableComponent>(
                id, mountPoint.version, mountPoint.channel, path.value(), m_environment.updateChannel));
    }
}

void ComponentManager::clearLeftovers() const
{
    // Nothing is read or written through a download folder that is a link.
    replaceLinkWithFolder(m_configuration.downloadPath());
    Trash(m_configuration.downloadPath()).empty();
    // Before the first write of the records, which would wait for a killed writer's lock to age.
    settings::removeUnfinishedWrites(m_settings.fileName());
}

void ComponentManager::removeStateFiles() const
{
    // What a run killed while it wrote a state file or a record left goes first: once the state
    // files are gone, no launch starts a run that would find it.
    json::removeUnfinishedWrites(m_configuration.downloadPath());
    settings::removeUnfinishedWrites(m_settings.fileName());
    try {
        const updater_shared::StateFiles stateFiles(m_configuration.downloadPath());
        logging::logDebug("Deleting state file.");
        stateFiles.deleteStateFiles();
        logging::logDebug("Deleting in-progress state file.");
        file_system::deleteFile(stateFiles.inProgressFile());
    } catch (const std::exception& exception) {
        logging::logError("Failed to delete updater state files: {}.", exception.what());
    }
}

MoveCommit ComponentManager::commitOfScheduledComponents(bool allMoved)
{
    MoveCommit commit;
    for (const auto& [id, component] : m_components) {
        CommittedComponent committed;
        committed.id = id;
        committed.installPath = component->installPath;
        committed.channel = component->channel;
        committed.version = component->remoteVersion;
        for (const auto& file : component->files) {
            committed.files.push_back(updater_shared::joinManifestPath(component->installPath, file->path).string());
            committed.digests.push_back(file->hash);
        }
        for (const auto& link : component->symlinks) {
            committed.symlinks.emplace(
                updater_shared::joinManifestPath(component->installPath, link->path).string(), link->target);
        }
        // Read before the records are rewritten: the lists of the version being replaced. Only what
        // lies in the install folder: nothing else is ever removed.
        InstalledPaths installed(component->installPath);
        for (const auto& path : updater_settings::readComponentFiles(m_settings, id)) {
            if (installed.contains(path)) {
                committed.oldFiles.push_back(path);
            } else {
                logging::logWarning("The records list '{}' outside the install folder; it is left alone.", path);
            }
        }
        for (const auto& [source, target] : updater_settings::readComponentSymlinks(m_settings, id)) {
            if (installed.contains(source)) {
                committed.oldSymlinks.push_back(source);
            }
        }
        committed.moved = allMoved || !component->stagedFiles.empty();
        commit.components.push_back(std::move(committed));
    }
    return commit;
}

ReturnCode ComponentManager::saveComponentRecords(bool allMoved)
{
    const MoveCommit commit = commitOfScheduledComponents(allMoved);
    try {
        writeMoveCommit(commit, m_configuration.downloadPath());
    } catch (const std::exception& exception) {
        // Not committed: the state files stay in progress and the next Ready rolls the move back.
        logging::logError("Could not commit the move: {}", exception.what());
        (void)updater_shared::reportFileManipulationFailure(
            updater_shared::FileManipulationType::failed_moving_files, exception.what(), exception.what());
        return ReturnCode::FailedMovingFiles;
    }
    return settle(commit);
}

ReturnCode ComponentManager::finishCommittedMove(const CommittedMove& committed, bool forwardWhenDamaged)
{
    if (!committed.present) {
        return ReturnCode::Successful;
    }
    if (!committed.commit.hasValue()) {
        logging::logError("Cannot finish the committed move: {}", committed.damage);
        if (!forwardWhenDamaged) {
            // Kept for the next download, which finishes it forward from the version served.
            return ReturnCode::FailedMovingFiles;
        }
        // Past the commit nothing is undone. A refusal takes the commit's place first: a run killed
        // after it finds a damaged commit and never undoes from the move records, and none finds a
        // commit that what it was judged against no longer contradicts. Then the move records, the
        // state files (so that no Ready starts a rollback), and the refusal, all before the update
        // service is asked. The download stages what differs from the version served, and a version
        // already in place gets its records.
        logging::logWarning("The committed move is finished forward from the version served.");
        // What the commit names with its digests tells the files its move put in place where a move
        // record is lost, so that the settling of the version served removes those it lacks.
        const std::vector<CommittedFile> refusedFiles = committedFiles(m_configuration.downloadPath());
        try {
            refuseMoveCommit(m_configuration.downloadPath(), refusedFiles);
        } catch (const std::exception& exception) {
            logging::logError("{}", exception.what());
            return ReturnCode::FailedMovingFiles;
        }
        if (!recordVersionsUnknown(refusedFiles)) {
            return ReturnCode::FailedMovingFiles;
        }
        for (const auto& [id, path] : configuredComponents()) {
            if (!file_system::deleteFileOrDirectory(ComponentMover::recordPathOf(m_configuration, id))) {
                return ReturnCode::FailedMovingFiles;
            }
        }
        removeStateFiles();
        return removeMoveCommit(m_configuration.downloadPath()) ? ReturnCode::Successful
                                                                : ReturnCode::FailedMovingFiles;
    }
    logging::logInformation("Finishing the move that an earlier run committed.");
    const ReturnCode settled = settle(committed.commit.value());
    if (settled == ReturnCode::Successful) {
        removeStateFiles();
    }
    return settled;
}

ReturnCode ComponentManager::settle(const MoveCommit& commit)
{
    // The files only the replaced versions had go while the records still list them: should the
    // commit be lost after this, the records and the backups still tell a later run what to finish.
    removeRedundantFiles(commit, m_configuration.options()->clientUpdatePath());
    if (!writeRecords(m_settings, commit)) {
        logging::logError("Could not write the self-update records to '{}'; the update is finished at the next run.",
            m_settings.fileName().toStdString());
        (void)updater_shared::reportFileManipulationFailure(updater_shared::FileManipulationType::failed_moving_files,
            m_settings.fileName().toStdString(), "The self-update records could not be written.",
            "QSettings status " + std::to_string(static_cast<int>(m_settings.status())));
        return ReturnCode::FailedMovingFiles;
    }
    const Trash trash(m_configuration.downloadPath());
    for (const auto& component : commit.components) {
        deleteBackupsOf(component, trash);
    }
    for (const auto& component : commit.components) {
        const std::string staging = file_system::joinPath(m_configuration.downloadPath(), component.id);
        if (!trash.discard(staging)) {
            logging::logWarning(
                "Failed removing temporary download path at '{}' for '{}' component.", staging, component.id);
        }
        (void)file_system::deleteFileOrDirectory(ComponentMover::recordPathOf(m_configuration, component.id));
    }
    // Last: up to here a later run finishes the move from it.
    if (!removeMoveCommit(m_configuration.downloadPath())) {
        return ReturnCode::FailedMovingFiles;
    }
    return ReturnCode::Successful;
}

} // namespace zel::updater_components
