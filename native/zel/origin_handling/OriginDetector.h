#pragma once

#include "zel/file_system/Path.h"
#include "zel/game_handling/GameDetector.h"

namespace zel::origin_handling {

// Finds the maker's games installed through Origin by the manifests in its local-content folder,
// and remembers the offer id each one was found under for its launch.
class OriginDetector : public game_handling::GameDetector {
public:
    // Locates the local-content folder; throws as localContentPath does.
    OriginDetector();

    // A manifest of a known offer that cannot be read or whose state is not understood ends the
    // whole detection with TracedError. Worker thread.
    [[nodiscard]] std::set<environment::ZelGameId> detect() override;
    [[nodiscard]] fundamentals::SupportedPlatform platform() const override;

private:
    file_system::Path m_localContent;
};

} // namespace zel::origin_handling
