#pragma once

#include "zel/authentication/WindowsRefreshToken.h"

namespace zel::authentication::legacy::internals {

// The legacy group-store account token, in the group store client's own key, which that client
// shares and reads as text: the value keeps that form.
class NivRefreshToken : public authentication::internals::WindowsRefreshToken {
public:
    NivRefreshToken();
};

} // namespace zel::authentication::legacy::internals
