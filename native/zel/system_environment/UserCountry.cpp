/*
 * Asks the platform layer for the user's nation and brings both ways it can fail, an answer that
 * carries an error code and a thrown std::exception, to the same result: a debug line and an empty
 * Optional.
 */
#include "zel/system_environment/UserCountry.h"

#include "platform/user_location/NationSource.h"
#include "zel/logging/Logging.h"

#include <exception>

namespace zel::system_environment {

fundamentals::Optional<std::string> userCountry() noexcept
{
    try {
        platform::user_location::NationAnswer nation = platform::user_location::userNation();
        if (!nation.succeeded()) {
            logging::logDebug("Failed to get location information, error code '{}'.", nation.errorCode);
            return {};
        }
        return fundamentals::Optional<std::string>(std::move(nation.iso3));
    } catch (const std::exception& exception) {
        logging::logDebug("Failed to get location information: {}", exception.what());
        return {};
    }
}

} // namespace zel::system_environment
