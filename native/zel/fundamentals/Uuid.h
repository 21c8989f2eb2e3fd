#pragma once

class QString;

namespace zel::fundamentals {

// A new random UUID in the 8-4-4-4-12 hexadecimal grouping, without braces.
[[nodiscard]] QString generateUuid();

} // namespace zel::fundamentals
