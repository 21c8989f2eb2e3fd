#pragma once

// The launcher's language when the user settings hold none: the Steam client's, when the game
// comes from Steam and the launcher speaks it, else the user interface's, else English (the
// caller's choice). Each call asks the system again; none throws, and every failure is logged
// and ends in an empty answer. Any thread may call them.

#include "zel/fundamentals/language/Language.h"
#include "zel/fundamentals/optional/Optional.h"

namespace zel::environment {

// The user interface's language when it is one of the launcher's, else empty.
[[nodiscard]] fundamentals::Optional<fundamentals::language::NivLanguage> operatingSystemLanguage();

// The language the Steam client is set to, when the registry holds one that the language table
// knows. It may be a language that the launcher does not speak.
[[nodiscard]] fundamentals::Optional<fundamentals::language::NivLanguage> steamClientLanguage();

// The language itself when the launcher speaks it, else empty.
[[nodiscard]] fundamentals::Optional<fundamentals::language::NivLanguage> findLanguageCode(
    fundamentals::language::NivLanguage language) noexcept;

} // namespace zel::environment
