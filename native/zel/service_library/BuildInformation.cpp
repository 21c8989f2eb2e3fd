#include "zel/service_library/BuildInformation.h"

// ZEL_VERSION and ZEL_BUILD_TIME are given to this file alone by the build, so that a new stamp
// recompiles nothing else.

namespace zel::service_library {

const fundamentals::Version& applicationVersion()
{
    static const fundamentals::Version version = fundamentals::Version::parse(ZEL_VERSION);
    return version;
}

const std::string& applicationBuildTime()
{
    static const std::string buildTime{ZEL_BUILD_TIME};
    return buildTime;
}

} // namespace zel::service_library
