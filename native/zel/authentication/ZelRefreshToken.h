#pragma once

#include "zel/authentication/WindowsRefreshToken.h"

namespace zel::authentication::internals {

// The maker's account token, in the launcher's own key, protected for the current user.
class ZelRefreshToken : public WindowsRefreshToken {
public:
    ZelRefreshToken();
};

} // namespace zel::authentication::internals
