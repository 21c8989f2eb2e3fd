#pragma once

namespace zel::updater_components {

// 0 moved, 1 move failed, 3 verification failed; 2 is never produced by the mover. A number rather
// than named values, so that the component manager can still name one it does not know.
enum class [[nodiscard]] ComponentMoverResult : int{};

} // namespace zel::updater_components
