#pragma once

#include "zel/updater_shared/UpdatableFile.h"
#include "zel/updater_shared/UpdatableSymlink.h"

#include <memory>
#include <string>
#include <vector>

namespace zel::updater_shared {

// One component the updater maintains: its installed and remote versions and channels, where it
// is installed, and the files of its manifest. The worker thread that runs the update owns it.
struct UpdatableComponent {
    // The version is kept in four-part form ("0.0.0.0" when it is none); both channels are
    // validated.
    UpdatableComponent(std::string componentId, const std::string& localVersionText,
        const std::string& installedChannelText, std::string installFolder, const std::string& configuredChannel);

    std::string id;
    std::string localVersion;
    std::string installedChannel;
    std::string channel;
    std::string installPath;
    std::string fallbackChannel;
    std::vector<std::shared_ptr<UpdatableFile>> files;
    std::vector<std::shared_ptr<UpdatableSymlink>> symlinks;
    std::string remoteVersion;
    std::string baseUri;
    std::vector<std::shared_ptr<UpdatableFile>> stagedFiles;
    bool forceUpdate = false;
    // The manifest and its signature exactly as received, once the signature has verified: what
    // a staged copy of the component is checked against later.
    std::string signedManifest;
    std::string manifestSignature;
};

// The channel when it is at most 64 ASCII letters, digits or "-", else "master" (with a warning
// unless it was empty).
[[nodiscard]] std::string validateChannel(const std::string& channel);

// The version in four-part form, or "0.0.0.0" with a warning for a text that is no version.
[[nodiscard]] std::string normaliseComponentVersion(const std::string& version);

} // namespace zel::updater_shared
