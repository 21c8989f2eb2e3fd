/*
 * Binds the registry token store to one fixed key and value, kept as text.
 */
#include "zel/authentication/NivRefreshToken.h"

namespace zel::authentication::legacy::internals {

NivRefreshToken::NivRefreshToken()
    : WindowsRefreshToken(L"SOFTWARE\\NIV.com\\Vessa", L"refreshToken", "NIV Vessa", ValueForm::Text)
{
}

} // namespace zel::authentication::legacy::internals
