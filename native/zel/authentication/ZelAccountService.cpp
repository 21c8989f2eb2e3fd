/*
 * Binds the account-service record to the build settings: the credentials are copied once, while
 * both hosts are looked up on each call.
 */
#include "zel/authentication/ZelAccountService.h"

#include "zel/authentication/AccountServiceSettings.h"

namespace zel::authentication {

ZelAccountService buildAccountService()
{
    return ZelAccountService{std::string(settings::accountClientId), std::string(settings::accountClientSecret),
        [] { return std::string(settings::accountServiceHost); },
        [] { return std::string(settings::legacyAuthServiceHost); }};
}

} // namespace zel::authentication
