#pragma once

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/SupportedPlatform.h"

#include <string>

namespace zel::launcher_application {

// "non-initial-launch.json": which game the launcher last started through its store, left for
// the game's own start-up to find. The launcher only writes it.
class NonInitialLaunchFile {
public:
    explicit NonInitialLaunchFile(std::string path);

    // The file in the launcher's configuration folder. Throws as launcherConfigDirectory does.
    [[nodiscard]] static NonInitialLaunchFile inConfigurationFolder();

    // Replaces the file with {"gameId": ..., "platform": ...}. Throws TracedError when the file
    // cannot be written.
    void write(const environment::ZelGameId& gameId, const fundamentals::SupportedPlatform& platform) const;
    // Never throws.
    void remove() const;

    [[nodiscard]] const std::string& path() const noexcept { return m_path; }

private:
    std::string m_path;
};

} // namespace zel::launcher_application
