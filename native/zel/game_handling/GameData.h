/*
 * Holds two independently optional genders and gives the enumeration its text names.
 */
#pragma once

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/optional/Optional.h"

#include <cstdint>
#include <string>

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

namespace zel::fundamentals {

// Both specialisations stay beside the enumeration because C++ requires them to be declared before
// any use that would instantiate the general template.
template <>
inline constexpr bool hasValueNames<game_handling::GameData::Gender> = true;

template <>
[[nodiscard]] inline std::string toValueName<game_handling::GameData::Gender>(game_handling::GameData::Gender value)
{
    switch (value) {
    case game_handling::GameData::Gender::Female:
        return "Female";
    case game_handling::GameData::Gender::Male:
        return "Male";
    }
    // Reached only by a value outside the enumerators, such as 2 cast to Gender.
    throwUnrecognisedConversion("GameData::Gender", toUnderlying(value));
}

} // namespace zel::fundamentals
