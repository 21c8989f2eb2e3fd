#pragma once

#include "zel/file_system/Path.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/game_handling/GameDetector.h"

namespace zel::epic_handling {

// Finds the maker's games that the Epic launcher has installed, by the AppNames of its installed
// list, which is read anew on every detection.
class EpicDetector : public game_handling::GameDetector {
public:
    // Without a manifest path nothing is ever detected.
    explicit EpicDetector(fundamentals::Optional<file_system::Path> manifestPath);

    // Throws what readManifest throws.
    [[nodiscard]] std::set<environment::ZelGameId> detect() override;
    [[nodiscard]] fundamentals::SupportedPlatform platform() const override;

private:
    fundamentals::Optional<file_system::Path> m_manifestPath;
};

} // namespace zel::epic_handling
