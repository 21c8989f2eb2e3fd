#pragma once

// The store platforms the system knows. Each file that includes this holds its own copies;
// they are built before main and compare equal everywhere.

#include "zel/fundamentals/SupportedPlatform.h"

namespace zel::fundamentals::platforms {

const SupportedPlatform unknown{std::string{internals::unknownIdentifier}};
const SupportedPlatform generic{std::string{"generic"}};
const SupportedPlatform test{std::string{"test"}};
const SupportedPlatform niv{std::string{"niv"}};
const SupportedPlatform xboxone{std::string{"xboxone"}};
const SupportedPlatform epic{std::string{"epic"}};
const SupportedPlatform steam{std::string{"steam"}};
const SupportedPlatform eaApp{std::string{"eaApp"}};
const SupportedPlatform origin{std::string{"origin"}};

} // namespace zel::fundamentals::platforms
