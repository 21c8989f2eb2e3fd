#include "zel/game_handling/GameDetector.h"

namespace zel::game_handling {

// Anchors the base's virtual table in this library.
GameDetector::~GameDetector() = default;

} // namespace zel::game_handling
