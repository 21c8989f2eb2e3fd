#include "zel/single_instance/InstanceInformation.h"

#include "zel/single_instance/SingleInstanceError.h"

#include <utility>

namespace zel::single_instance {

InstanceInformation::InstanceInformation(fundamentals::Optional<std::string> ownMutexName,
    fundamentals::Optional<std::string> executableName, fundamentals::Optional<std::string> lockSuffix,
    std::vector<std::string> furtherMutexes)
    : mutexName(std::move(ownMutexName))
    , filename(std::move(executableName))
    , suffix(std::move(lockSuffix))
    , additionalMutexes(std::move(furtherMutexes))
{
    if (!mutexName.hasValue() && !filename.hasValue() && additionalMutexes.empty()) {
        throw SingleInstanceError(
            "Instance information must specify at least one of: mutex name, filename, additional mutexes.");
    }
}

} // namespace zel::single_instance
