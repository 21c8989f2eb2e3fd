#include "zel/authentication/ZelRefreshToken.h"

namespace zel::authentication::internals {

ZelRefreshToken::ZelRefreshToken()
    : WindowsRefreshToken(L"SOFTWARE\\Varnholt Zel\\ZELlauncher", L"refresh_token", "ZELlauncher", ValueForm::Protected)
{
}

} // namespace zel::authentication::internals
