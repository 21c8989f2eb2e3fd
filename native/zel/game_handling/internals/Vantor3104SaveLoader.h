#pragma once

#include "zel/game_handling/GameSaveLoader.h"

namespace zel::game_handling::internal {

// Vantor 3104 keeps each save in a folder of its own ("AutoSave-*", "ManualSave-*",
// "QuickSave-*") with the save's metadata beside it.
class Vantor3104SaveLoader : public GameSaveLoader {
public:
    using GameSaveLoader::GameSaveLoader;

    // The most recently modified save folder of any kind wins.
    [[nodiscard]] fundamentals::Optional<QString> newestSaveMetadataFile() override;
    // Worked out at the first call and kept.
    [[nodiscard]] QString saveDirectory() override;
    [[nodiscard]] GameData readGameData(const QString& path) override;

private:
    fundamentals::Optional<QString> m_saveDirectory;
};

} // namespace zel::game_handling::internal
