#pragma once

#include "zel/fundamentals/Optional.h"

#include <cstdint>

namespace zel::game_handling {

// The character data of the newest save.
struct GameData {
    enum class Gender : std::uint8_t {
        Female = 0,
        Male = 1,
    };

    fundamentals::Optional<Gender> bodyGender;
    fundamentals::Optional<Gender> brainGender;
};

} // namespace zel::game_handling
