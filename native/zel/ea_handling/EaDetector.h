#pragma once

#include "zel/game_handling/GameDetector.h"
#include "zel/settings/SettingsEnd.h"

namespace zel::ea_handling {

// Finds the maker's games installed through the EA app in the folders that "EaAppDetection.ini"
// records, and forgets every folder that no longer holds a readable installer manifest.
class EaDetector : public game_handling::GameDetector {
public:
    // Takes the settings object that storeGameDirectory opened; without one, it detects nothing.
    explicit EaDetector(settings::EndingSettings settings);
    ~EaDetector() override;
    EaDetector(const EaDetector&) = delete;
    EaDetector& operator=(const EaDetector&) = delete;

    // A bad manifest drops only its game; a recorded text that is no path throws PathError.
    // Worker thread; the only user of the settings object once built.
    [[nodiscard]] std::set<environment::ZelGameId> detect() override;
    [[nodiscard]] fundamentals::SupportedPlatform platform() const override;

private:
    settings::EndingSettings m_settings;
};

} // namespace zel::ea_handling
