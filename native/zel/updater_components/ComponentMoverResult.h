#pragma once

namespace zel::updater_components {

// What a move came to. An enumeration with a fixed underlying number rather than a closed set, so
// that the component manager can still name a value it does not know.
enum class [[nodiscard]] ComponentMoverResult : int{
    Moved = 0,
    // A folder could not be created, a backup rename failed or the move threw.
    MoveFailed = 1,
    // Never produced by the mover; the component manager takes it for a failed move.
    Unassigned = 2,
    // A staged file's SHA-256 did not match.
    VerificationFailed = 3,
};

} // namespace zel::updater_components
