// Preloaded into a child (NoFlock.h): every flock is refused as a network file system without a
// lock manager refuses it.

#include <cerrno>

extern "C" int flock(int /*descriptor*/, int /*operation*/)
{
    errno = ENOLCK;
    return -1;
}
