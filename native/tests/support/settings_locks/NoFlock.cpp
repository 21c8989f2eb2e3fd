#include "tests/support/settings_locks/NoFlock.h"

namespace zel::test_support {

const char* noFlockPreload()
{
    return ZEL_NO_FLOCK_PRELOAD;
}

} // namespace zel::test_support
