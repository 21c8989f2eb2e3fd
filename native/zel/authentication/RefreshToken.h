#pragma once

#include "zel/fundamentals/optional/Optional.h"

#include <string>

namespace zel::authentication {

// Where the signed-in account's refresh token survives restarts. The authenticator owns its
// store and keeps calls to it from overlapping with a write. No operation throws: failures are
// logged and become the result. A store holds no token in memory.
class RefreshToken {
public:
    virtual ~RefreshToken();

    // Whether load gives a token.
    [[nodiscard]] virtual bool hasValue() = 0;
    // The stored token (UTF-8), or nothing.
    [[nodiscard]] virtual fundamentals::Optional<std::string> load() = 0;
    // Whether it was stored.
    virtual bool save(const std::string& token) = 0;
    // Whether a stored token was removed.
    virtual bool remove() = 0;
};

} // namespace zel::authentication
