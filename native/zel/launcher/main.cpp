// The game launcher. Start-up grows here as the application's parts arrive.

#include <cstring>
#include <iostream>
#include <string_view>

int main(int argc, char* argv[])
{
    std::string_view gameDirectory;
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::string_view(argv[index]) == "--launcher-game-directory") {
            gameDirectory = argv[index + 1];
        }
    }
    std::cout << "ZELlauncher " << ZEL_VERSION << '\n';
    if (!gameDirectory.empty()) {
        std::cout << "Game installation: " << gameDirectory << '\n';
    }
    return 0;
}
