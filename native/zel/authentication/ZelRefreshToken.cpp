/*
 * Ties the general Windows token store to the launcher's registry key, value name and program
 * name, adding no behaviour of its own.
 */
#include "zel/authentication/ZelRefreshToken.h"

#include "zel/service_library/SharedConstants.h"

#include <string>

namespace zel::authentication::internals {

ZelRefreshToken::ZelRefreshToken()
    : WindowsRefreshToken(L"SOFTWARE\\Varnholt Zel\\ZELlauncher", L"refresh_token",
        std::string(service_library::launcherProgramName), ValueForm::Protected)
{
}

} // namespace zel::authentication::internals
