/*
 * Swaps the Epic login arguments for a single refresh token argument. The token comes from a
 * replaceable source, which is asked again on each call of argumentsToAdd, so no token is kept in
 * the object.
 */
#include "zel/epic_handling/EpicArgumentAdjustor.h"

#include "zel/epic_sdk/EpicSdk.h"
#include "zel/fundamentals/Platforms.h"

#include <utility>

namespace zel::epic_handling {

// An empty source, as the default argument gives, selects the Epic SDK's function, so
// m_refreshTokenSource can be called without a check.
EpicArgumentAdjustor::EpicArgumentAdjustor(RefreshTokenSource refreshTokenSource)
    : m_refreshTokenSource(
        refreshTokenSource ? std::move(refreshTokenSource) : RefreshTokenSource(&epic_sdk::userRefreshToken))
{
}

fundamentals::SupportedPlatform EpicArgumentAdjustor::platform() const
{
    return fundamentals::platforms::epic;
}

QStringList EpicArgumentAdjustor::argumentsToAdd() const
{
    return {QStringLiteral("-AUTH_REFRESHTOKEN=%1").arg(QString::fromStdString(m_refreshTokenSource()))};
}

QStringList EpicArgumentAdjustor::argumentsToRemove() const
{
    return {QStringLiteral("-AUTH_LOGIN"), QStringLiteral("-AUTH_PASSWORD"), QStringLiteral("-AUTH_TYPE")};
}

} // namespace zel::epic_handling
