#pragma once

#include <sys/stat.h>

namespace zel::test_support {

// The process's umask, set back at once; a file another thread creates meanwhile gets 0022.
inline unsigned processUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace zel::test_support
