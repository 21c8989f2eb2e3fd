#include "tests/support/settings_locks/NoFlock.h"

#include <cstdlib>
#include <string>

namespace zel::test_support {
namespace {

std::string sanitizerOptionsAcceptingThePreload()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    return (options == nullptr || *options == '\0' ? std::string() : std::string(options) + ':')
        + "verify_asan_link_order=0";
}

} // namespace

FlockRefusedInNewRuns::FlockRefusedInNewRuns()
    : m_preload("LD_PRELOAD", std::string(ZEL_NO_FLOCK_PRELOAD))
    , m_sanitizer("ASAN_OPTIONS", sanitizerOptionsAcceptingThePreload())
{
}

} // namespace zel::test_support
