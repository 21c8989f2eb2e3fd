#pragma once

// What the launch and mods tests share: a game installation in a temporary folder with the
// stand-in program as its game and modding tool, and a count of a signal's emissions.

#include "zel/configuration/ExecutableDescription.h"
#include "zel/configuration/ExecutableLocation.h"

#include "tests/support/common/TemporaryFolder.h"
#include "tests/support/stand_in_programs/StandInPrograms.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zel::test_support {

// The installation's game folder, holding a space, and its two editions.
class GameInstallation {
public:
    GameInstallation()
        : m_gameFolder(m_folder.filePath("Game Folder"))
    {
        installStandInProgram(gamePath());
        installStandInProgram(m_gameFolder + "/bin/pact edition/Vantor3104.exe");
    }

    [[nodiscard]] const std::string& gameFolder() const { return m_gameFolder; }
    [[nodiscard]] std::string gamePath() const { return m_gameFolder + "/bin/x64/Vantor3104.exe"; }
    [[nodiscard]] std::string editionPath() const { return m_gameFolder + "/bin/pact edition/Vantor3104.exe"; }
    [[nodiscard]] std::string toolPath() const { return m_gameFolder + "/tools/zelmod/bin/zelMod.exe"; }
    [[nodiscard]] const TemporaryFolder& folder() const { return m_folder; }

    [[nodiscard]] static std::map<configuration::ExecutableDescription, configuration::ExecutableLocation> executables()
    {
        return {{configuration::ExecutableDescription(QStringLiteral("default")),
                    {file_system::Path("bin/x64"), QStringLiteral("Vantor3104.exe")}},
            {configuration::ExecutableDescription(QStringLiteral("Hollow Pact")),
                {file_system::Path("bin/pact edition"), QStringLiteral("Vantor3104.exe")}}};
    }

    void installTool(const std::vector<std::string>& script) const { installStandInProgram(toolPath(), script); }
    // One entry in the mods folder.
    void addMod() const { m_folder.writeFile("Game Folder/mods/armour.mod", "mod"); }

private:
    TemporaryFolder m_folder;
    std::string m_gameFolder;
};

// Counts a signal's emissions, for signals whose arguments Qt's meta types do not know.
struct EmissionCount {
    int value = 0;
    [[nodiscard]] int count() const { return value; }
    [[nodiscard]] std::function<void()> counter()
    {
        return [this] { ++value; };
    }
};

} // namespace zel::test_support
