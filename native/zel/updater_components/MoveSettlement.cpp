#include "zel/updater_components/MoveSettlement.h"

#include "zel/file_system/FileOperations.h"
#include "zel/logging/Logging.h"
#include "zel/settings/CheckedSettingsWrite.h"
#include "zel/updater_components/InstalledPaths.h"
#include "zel/updater_components/MoveCommit.h"
#include "zel/updater_components/MoveRecord.h"
#include "zel/updater_components/RealFolderCheck.h"
#include "zel/updater_components/RedundantFilesRemover.h"
#include "zel/updater_components/Trash.h"
#include "zel/updater_settings/ComponentRecords.h"
#include "zel/updater_settings/MountPoint.h"
#include "zel/updater_shared/FileIntegrity.h"
#include "zel/updater_shared/ManifestFilePaths.h"
#include "zel/updater_shared/UpdatableComponent.h"
#include "zel/updater_shared/UpdatableFile.h"

#include <QtCore/QSettings>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

namespace zel::updater_components {
namespace {

// The component of the group store's client, whose records are cleaned up on their own.
const std::string vessaClientId{"desktop-vessa-client"};
// Older than any version served.
const std::string unknownVersion{"0.0.0.0"};
const std::string backupSuffix{".old"};

bool isPresent(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

} // namespace

bool writeRecords(QSettings& settings, const MoveCommit& commit)
{
    for (const auto& component : commit.components) {
        updater_settings::writeComponentFiles(settings, component.id, component.files);
        updater_settings::writeComponentSymlinks(settings, component.id, component.symlinks);
        settings.beginGroup(updater_settings::mountPointGroup(component.id));
        settings.setValue(QStringLiteral("channel"), QString::fromStdString(component.channel));
        settings.setValue(QStringLiteral("version"), QString::fromStdString(component.version));
        settings.endGroup();
    }
    // Written only once the file is known to hold the records whole: a full disk can leave it short
    // while the settings' status stays NoError.
    return settings::writeSettingsFile(settings) && settings.status() == QSettings::NoError;
}

CommittedComponent recordsOfUnknownVersion(QSettings& settings, const std::string& id, const std::string& installFolder,
    const fundamentals::Optional<MoveRecord>& moveRecord, const std::vector<CommittedFile>& refusedCommitFiles)
{
    CommittedComponent records;
    records.id = id;
    records.installPath = installFolder;
    records.channel = updater_settings::readMountPoint(settings, id).channel;
    records.version = unknownVersion;
    records.files = updater_settings::readComponentFiles(settings, id);
    records.symlinks = updater_settings::readComponentSymlinks(settings, id);
    std::set<std::string> listed;
    for (const auto& file : records.files) {
        listed.insert(internals::caseFoldedLexicalPath(file));
    }
    InstalledPaths installed(installFolder);
    const auto listIfInPlace = [&](const std::string& path) {
        if (file_system::fileExists(path) && installed.contains(path)
            && listed.insert(internals::caseFoldedLexicalPath(path)).second) {
            records.files.push_back(path);
        }
    };
    if (moveRecord.hasValue()) {
        for (const auto* entries : {&moveRecord.value().replaced, &moveRecord.value().created}) {
            for (const auto& entry : *entries) {
                listIfInPlace(updater_shared::joinManifestPath(installFolder, entry).string());
            }
        }
    }
    // Only a file with the content the commit gives it is the version's: a user's own file of that
    // name stays out of the records, and so is never removed.
    for (const auto& file : refusedCommitFiles) {
        std::uint32_t ignored = 0;
        if (file.componentId == id && !file.digest.empty() && installed.contains(file.path)
            && updater_shared::FileIntegrity::check(file.path, file.digest, ignored, false)) {
            listIfInPlace(file.path);
        }
    }
    return records;
}

void deleteBackupsOf(const CommittedComponent& component, const Trash& trash)
{
    const std::set<std::string> files(component.files.begin(), component.files.end());
    std::set<std::string> backups;
    for (const auto* paths : {&component.files, &component.oldFiles}) {
        for (const auto& path : *paths) {
            backups.insert(path + backupSuffix);
        }
    }
    RealFolderCheck installed(component.installPath);
    for (const auto& backup : backups) {
        if (files.contains(backup) || !isPresent(backup)) {
            continue;
        }
        // A link put in place of a folder since the commit must not lead the deletion elsewhere.
        if (!installed.isInside(backup)) {
            logging::logError(
                "'{}' leads out of '{}' through a link; it is left alone.", backup, component.installPath);
            continue;
        }
        if (trash.discard(backup)) {
            logging::logInformation("Deleted '{}' after successful update.", backup);
            // A version that lacks the backed-up file's folder leaves nothing else in it; the file
            // the backup was made of, still there, keeps its folder.
            if (!isPresent(backup.substr(0, backup.size() - backupSuffix.size()))) {
                removeEmptiedFolders(backup, {component.installPath});
            }
        } else {
            logging::logWarning("Could not delete '{}' after successful update.", backup);
        }
    }
}

void removeRedundantFiles(const MoveCommit& commit, const fundamentals::Optional<std::string>& clientFolder)
{
    struct Group {
        std::vector<std::shared_ptr<updater_shared::UpdatableComponent>> components;
        std::vector<std::string> oldFiles;
        std::vector<std::string> oldSymlinks;
        std::vector<std::string> newPaths;
    };
    Group vessa;
    Group others;
    for (const auto& committed : commit.components) {
        Group& group = committed.id == vessaClientId ? vessa : others;
        auto component = std::make_shared<updater_shared::UpdatableComponent>(
            committed.id, committed.version, committed.channel, committed.installPath, committed.channel);
        // The remover only asks whether the component received any file.
        if (committed.moved) {
            component->stagedFiles.push_back(std::make_shared<updater_shared::UpdatableFile>("", "", 0, "", ""));
        }
        group.components.push_back(std::move(component));
        group.oldFiles.insert(group.oldFiles.end(), committed.oldFiles.begin(), committed.oldFiles.end());
        group.oldSymlinks.insert(group.oldSymlinks.end(), committed.oldSymlinks.begin(), committed.oldSymlinks.end());
        group.newPaths.insert(group.newPaths.end(), committed.files.begin(), committed.files.end());
        for (const auto& [source, target] : committed.symlinks) {
            group.newPaths.push_back(source);
        }
    }
    RedundantFilesRemover(others.components, others.oldFiles, others.oldSymlinks, clientFolder, others.newPaths).run();
    RedundantFilesRemover(vessa.components, vessa.oldFiles, vessa.oldSymlinks, clientFolder, vessa.newPaths).run();
}

} // namespace zel::updater_components
