#pragma once

#include "zel/fundamentals/optional/Optional.h"

#include <string>
#include <vector>

namespace zel::single_instance {

// What one program's single-instance guard consists of.
struct InstanceInformation {
    // Throws SingleInstanceError when neither a mutex name, a file name nor an additional mutex
    // is given.
    InstanceInformation(fundamentals::Optional<std::string> ownMutexName,
        fundamentals::Optional<std::string> executableName, fundamentals::Optional<std::string> lockSuffix,
        std::vector<std::string> furtherMutexes);

    // The program's own named mutex.
    fundamentals::Optional<std::string> mutexName;
    // The program's executable file name; lock files are used only when it is set.
    fundamentals::Optional<std::string> filename;
    // Appended to the lock name, for a program that runs several distinguishable instances.
    fundamentals::Optional<std::string> suffix;
    // Further named mutexes taken after the own one.
    std::vector<std::string> additionalMutexes;
};

} // namespace zel::single_instance
