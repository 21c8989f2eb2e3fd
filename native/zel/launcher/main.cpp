// The game launcher's entry point: prints its version and the game installation it was given with
// --launcher-game-directory.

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
