#pragma once

// The relays between the page's contexts and the application, through the main window: a
// context's request signal becomes a window signal that connectMainWindow hands to the
// application, and the application's results come back as window signals that feed the
// contexts. Requests that carry identifiers are checked against the launcher's tables before
// they leave the window: an unknown identifier is refused with an error line and the failure
// result of the context that asked. Main thread.

#include "zel/environment/ZelIdentifiers.h"
#include "zel/fundamentals/SupportedPlatform.h"

#include <QtCore/QString>

#include <set>

namespace zel::gamepad {
class GamepadManager;
}

namespace zel::launcher {

class Application;
class MainWindow;

// The initial game as the relays check the page's launch requests against it.
struct RelayedGame {
    environment::ZelGameId gameId;
    fundamentals::SupportedPlatform platform{std::string("unknown")};
    // The editions the page may launch.
    std::set<QString> editions;
};

// Connects the window's contexts to the window, its browser window and the gamepad manager (none
// without gamepads), one context after the other: "application", "applicationWindow",
// "authentication", "game", "store", "metrics", "mods", "system", "gamepad", "goodies" and
// "user". A result that two contexts receive reaches them in that order. Called once, by the
// window's constructor.
void connectContexts(
    MainWindow& window, const RelayedGame& game, bool isOnSteamDeck, gamepad::GamepadManager* gamepadManager);

// Connects the application's results to the window and the window's requests to the
// application, in that order. Called once, right after the window is built.
void connectMainWindow(Application& application, MainWindow& mainWindow);

} // namespace zel::launcher
