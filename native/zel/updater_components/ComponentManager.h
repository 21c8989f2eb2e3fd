#pragma once

#include "zel/fundamentals/ReturnCode.h"
#include "zel/fundamentals/Version.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/http/TransferRateFloor.h"
#include "zel/updater_components/ComponentMoverResult.h"
#include "zel/updater_components/ComponentUpdateResult.h"
#include "zel/updater_components/RecordChecks.h"
#include "zel/updater_components/WebConfigClient.h"
#include "zel/updater_shared/ComponentManagerInterface.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class QSettings;

namespace zel::http {
class RequestSender;
}

namespace zel::single_instance {
class ApplicationInstance;
}

namespace zel::updater_shared {
class IUpdaterConfiguration;
class ProgressNotificationHandler;
class UpdaterInstanceLock;
struct UpdatableComponent;
} // namespace zel::updater_shared

namespace zel::updater_components {

class ComponentMover;
class UpdateFileDownloader;
struct CommittedFile;
struct CommittedMove;
struct MoveCommit;

using ComponentMap = std::map<std::string, std::shared_ptr<updater_shared::UpdatableComponent>>;

// What the manager takes from the process's environment; the program fills it from the remote
// configuration and the environment settings, tests from their loopback server.
struct ComponentManagerEnvironment {
    UpdateServiceHosts hosts;
    // The configured update channel; "master" when empty.
    std::string updateChannel;
    // Anything but production: every component is updated.
    bool testEnvironment = false;
    // The updater's single-instance guard; the process's own when null.
    single_instance::ApplicationInstance* instanceGuard = nullptr;
    // Where problem reports of the manifest retrieval go; the process-wide sender when empty.
    ReportScheduler reports;
    // What each file download must move: a trickling file fails the download after its three
    // attempts of about a minute each, instead of holding the update and its lock.
    http::TransferRateFloor transferRateFloor;
};

// The update work of one updater process on the launcher and updater components: manifests,
// downloads into the staging folders, the prefetched updater copy, the move into place with its
// undo, the rollback of an interrupted move, and the self-update records. Runs on the updater's
// worker thread, one operation at a time.
class ComponentManager final : public updater_shared::ComponentManagerInterface {
public:
    // The references belong to the update runner, which outlives the manager. No I/O.
    ComponentManager(const updater_shared::IUpdaterConfiguration& configuration, http::RequestSender& sender,
        QSettings& settings, ComponentManagerEnvironment environment);
    ~ComponentManager() override;
    ComponentManager(const ComponentManager&) = delete;
    ComponentManager& operator=(const ComponentManager&) = delete;

    fundamentals::ReturnCode downloadAllComponents(updater_shared::IProgressVisualization& visualisation) override;
    fundamentals::ReturnCode prefetchUpdater(
        updater_shared::IProgressVisualization& visualisation, bool launchPrefetched) override;
    fundamentals::ReturnCode moveAllComponents(
        updater_shared::IProgressVisualization& visualisation, bool unused) override;
    [[nodiscard]] bool hasComponent(const std::string& componentId) const override;
    fundamentals::ReturnCode verifyPendingVersion() override;
    fundamentals::ReturnCode rollbackAllComponents(updater_shared::IProgressVisualization& visualisation) override;
    void addPostMoveAction(PostMoveAction action) override;
    fundamentals::ReturnCode holdInstanceLock(fundamentals::ReturnCode diskFailure) override;
    void releaseInstanceLock() noexcept override;

    // Rewrites the records of every scheduled component after a move and removes the files that
    // only the replaced versions had, the backups and the move's records. The settling is recorded
    // first, so that a run killed on the way is finished by the next one. FailedMovingFiles when
    // the records cannot be written; everything is then kept for another attempt. allMoved: the
    // files of every component count as new, also without staged files (a version put in place
    // by an earlier, interrupted move).
    [[nodiscard]] fundamentals::ReturnCode saveComponentRecords(bool allMoved = false);

private:
    [[nodiscard]] fundamentals::ReturnCode scheduleAllComponents(ComponentMap& target);
    [[nodiscard]] fundamentals::ReturnCode scheduleByOption(ComponentMap& target, IWebConfigClient& client, bool asked,
        const fundamentals::Optional<std::string>& path, const std::string& componentId);
    [[nodiscard]] MetadataRetrievalResult scheduleComponent(ComponentMap& target, const std::string& componentId,
        const std::string& installFolder, IWebConfigClient& client);
    [[nodiscard]] fundamentals::Optional<fundamentals::Version> remoteVersionOf(const std::string& componentId) const;
    void prepareDownloadDirectory() const;
    // current: the components whose every file was found as the version served has it. Where any
    // component stages files, those whose version does not change get theirs in line with it too,
    // so that the move finds every file of every component in place or staged.
    [[nodiscard]] fundamentals::ReturnCode downloadComponents(
        updater_shared::ProgressNotificationHandler& handler, bool force, std::vector<std::string>& current);
    [[nodiscard]] bool isUpdateNeeded(
        const std::shared_ptr<updater_shared::UpdatableComponent>& component, UpdateFileDownloader& downloader);
    // Stages what differs from the version served of one component.
    [[nodiscard]] fundamentals::ReturnCode downloadComponent(
        updater_shared::ProgressNotificationHandler& handler, UpdateFileDownloader& downloader, const std::string& id);
    // Whether a backup (".old") lies beside one of the component's files.
    [[nodiscard]] static bool hasBackups(const updater_shared::UpdatableComponent& component);
    // Whether the records name a version older than the one served (a version newer than it stays).
    [[nodiscard]] static bool recordsAnOlderVersion(const updater_shared::UpdatableComponent& component);
    // Whether the records list exactly the component's files, no backup lies beside one, and they
    // name no version older than the one served.
    [[nodiscard]] bool recordsDescribe(const updater_shared::UpdatableComponent& component);
    // Writes the records of those current components whose records do not describe them, and
    // removes their backups and the files only the replaced version had: the records then name
    // the version in place.
    [[nodiscard]] fundamentals::ReturnCode settleVersionInPlace(const std::vector<std::string>& current);
    [[nodiscard]] bool isAnyComponentUpdateNeeded();
    [[nodiscard]] fundamentals::ReturnCode moveComponents(updater_shared::IProgressVisualization& visualisation);
    [[nodiscard]] fundamentals::ReturnCode launchPrefetchedUpdater(
        bool prefetched, updater_shared::UpdaterInstanceLock& lock);
    // Logs and answers false when the download folder cannot hold a staged update: a file in its
    // place or in place of a folder above it, or a folder that cannot be looked into.
    [[nodiscard]] bool downloadFolderIsUsable() const;
    // The components of the options, with their records but without a manifest: what an undo
    // from the move records needs, also with no network.
    void scheduleInstalledComponents();
    // What the move of the scheduled components leaves to settle.
    [[nodiscard]] MoveCommit commitOfScheduledComponents(bool allMoved);
    // Writes the records, removes backups, files of the replaced versions and the move's records,
    // and the commit last. Every step may run again.
    [[nodiscard]] fundamentals::ReturnCode settle(const MoveCommit& commit);
    // Finishes a move that an earlier run committed and did not settle, state files included.
    // Successful when there was none. A commit that cannot be used stays for a later download
    // (FailedMovingFiles), or with forwardWhenDamaged is refused and removed with the move records
    // and the state files, so that the download that follows finishes the move forward.
    [[nodiscard]] fundamentals::ReturnCode finishCommittedMove(const CommittedMove& committed, bool forwardWhenDamaged);
    // Where a move is finished forward, what is in place is not known: the records of every
    // configured component name no version and list what its move record says the move put in
    // place (recordsOfUnknownVersion), and those of a refused commit's files that are in place with
    // its digests. Before the move records go. False when they cannot be written.
    [[nodiscard]] bool recordVersionsUnknown(const std::vector<CommittedFile>& refusedCommitFiles = {});
    // Undoes every scheduled component from the records its move left; true when all are undone,
    // and the state files are then gone.
    [[nodiscard]] bool undoMoves(updater_shared::IProgressVisualization& visualisation);
    // Before a download: a move that an earlier run left uncommitted is undone from its records;
    // records that cannot be used are removed, so that the download finishes the move forward.
    // FailedMovingFiles, with everything kept, when the records of that cannot be written.
    [[nodiscard]] fundamentals::ReturnCode undoUnfinishedMove();
    [[nodiscard]] bool hasMoveRecords() const;
    [[nodiscard]] std::set<std::string> componentsWithMoveRecords() const;
    [[nodiscard]] ConfiguredComponents configuredComponents() const;
    // The commit in the download folder, read and checked against the pending update.
    [[nodiscard]] CommittedMove committedMove() const;
    [[nodiscard]] PendingUpdate pendingUpdate() const;
    // What killed runs left that is no record: a link in place of the download folder, the trash,
    // unfinished writes of self-update.ini. First thing under the updater's lock.
    void clearLeftovers() const;
    // The legacy, JSON and in-progress state files, and what killed writes of the records left
    // beside them and beside self-update.ini; a failure is logged.
    void removeStateFiles() const;
    // The state files of a staged update, for the launcher's version given. A failure (a full disk)
    // is logged, leaves no state file and is FailedDownloadingFiles.
    [[nodiscard]] fundamentals::ReturnCode writeStateFiles(const fundamentals::Version& launcherVersion) const;

    const updater_shared::IUpdaterConfiguration& m_configuration;
    http::RequestSender& m_sender;
    QSettings& m_settings;
    ComponentManagerEnvironment m_environment;
    ComponentMap m_components;
    std::mutex m_postMoveMutex; // guards m_postMoveActions
    std::vector<PostMoveAction> m_postMoveActions;
    // The instance lock held across the operations of a strategy; empty while none is held.
    std::unique_ptr<updater_shared::UpdaterInstanceLock> m_heldLock;
};

namespace internals {

[[nodiscard]] fundamentals::ReturnCode retrievalReturnCode(MetadataRetrievalResult result);
// The code a component updater's result gives when downloading all components (continuing on
// Successful) and when prefetching.
[[nodiscard]] fundamentals::ReturnCode downloadReturnCode(ComponentUpdateResult result);
[[nodiscard]] fundamentals::ReturnCode prefetchReturnCode(ComponentUpdateResult result);
[[nodiscard]] fundamentals::ReturnCode moverReturnCode(ComponentMoverResult result);

} // namespace internals

} // namespace zel::updater_components
