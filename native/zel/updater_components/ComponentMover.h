#pragma once

#include "zel/updater_components/ComponentMoverResult.h"
#include "zel/updater_components/MoveRecord.h"
#include "zel/updater_shared/FileIntegrity.h"

#include <QtCore/QObject>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zel::updater_shared {
class IUpdaterConfiguration;
class UpdatableFile;
struct UpdatableComponent;
} // namespace zel::updater_shared

namespace zel::updater_components {

// Puts the staged files of one component into its installed folder, keeping what stood there as a
// backup (the destination with ".old" appended), and undoes that or deletes the backups later.
// Before the first change it records, beside the component's download folder, which destinations
// the move replaces and which paths it creates, so that an undo in a later process (after a crash)
// restores the backups that exist and removes what was new. One durable write serves a whole
// component. Runs on the updater's worker thread; not shared.
class ComponentMover : public QObject {
    Q_OBJECT

public:
    ComponentMover(const updater_shared::IUpdaterConfiguration& configuration,
        std::shared_ptr<updater_shared::UpdatableComponent> component);
    // Leaves the source with no component, empty lists and a zero total. Connections stay behind.
    ComponentMover(ComponentMover&& other) noexcept;
    ComponentMover& operator=(ComponentMover&&) = delete;
    ~ComponentMover() override;

    // Checks every file of the component and appends the ones ready in the download folder to its
    // staged files; false when one still needs downloading.
    [[nodiscard]] bool collectFilesToMove();
    [[nodiscard]] ComponentMoverResult moveFiles(
        const std::vector<std::shared_ptr<updater_shared::UpdatableFile>>& files);
    // One file, planned and recorded on its own. moveFiles does not run it: a component's record
    // must name every file before the first one moves, so it plans the whole list once and then
    // moves each file by the plan.
    [[nodiscard]] ComponentMoverResult moveFile(const std::shared_ptr<updater_shared::UpdatableFile>& file);
    // undo() when undoInstead is set; otherwise deletes the backups and answers true.
    bool deleteBackups(bool undoInstead);
    // Restores the installed folder as it was before the move, from this mover's own list or, when
    // it has none, from the record a mover of an earlier process left. Needs no staged file, and
    // every step may run again: a backup already moved back, a new file already removed or a
    // folder already gone are each fine, so an undo killed half-way is finished by the next one.
    // False when a step failed; the remaining entries are then left for another attempt.
    [[nodiscard]] bool undo();

    // Destinations that the moves replace, moved aside to their backup, in the order of the moves.
    [[nodiscard]] std::vector<std::string> replacedFiles() const;
    // The file that records the move on disk.
    [[nodiscard]] std::string recordPath() const;
    [[nodiscard]] static std::string recordPathOf(
        const updater_shared::IUpdaterConfiguration& configuration, const std::string& componentId);

signals:
    // The running total of the staged files' sizes.
    void bytesUpdated(std::uint64_t totalBytes);

private:
    [[nodiscard]] std::string downloadFolder() const;
    // Decides for every file whether it replaces its destination (listed in replacing) or is new,
    // deletes backups that an earlier run left, and records the plan before anything moves.
    [[nodiscard]] ComponentMoverResult planMoves(
        const std::vector<std::shared_ptr<updater_shared::UpdatableFile>>& files, std::set<std::string>& replacing);
    // Verifies the staged file against its SHA-256 digest (one of known, read ahead, or its own),
    // then moves it into place.
    // Moves the staged files of the list in its order, each by the plan, adding every file's size to
    // the running total; stops at the first failure.
    [[nodiscard]] ComponentMoverResult moveByPlan(
        const std::vector<std::shared_ptr<updater_shared::UpdatableFile>>& files,
        const std::set<std::string>& replacing, const updater_shared::KnownDigests& digests);
    [[nodiscard]] ComponentMoverResult performMove(const std::shared_ptr<updater_shared::UpdatableFile>& file,
        bool replacesDestination, const updater_shared::KnownDigests& known);
    [[nodiscard]] bool loadRecord();
    void recordMissingFolders(
        const std::string& manifestPath, std::set<std::string>& recordedFolders, std::set<std::string>& presentFolders);

    const updater_shared::IUpdaterConfiguration& m_configuration;
    std::shared_ptr<updater_shared::UpdatableComponent> m_component;
    MoveRecord m_record;
    std::uint64_t m_totalBytes = 0;
};

} // namespace zel::updater_components
