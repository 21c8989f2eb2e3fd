// Preloaded into a child (NoFlock.h): flock follows the rules of POSIX locks, as Linux's NFS client
// emulates it: a whole-file byte-range lock of the process, so that an exclusive lock needs a
// descriptor open for writing and a shared one a descriptor open for reading, two descriptors of the
// process never conflict, and closing any of them gives all the process's locks on the file back.

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

extern "C" int flock(int descriptor, int operation)
{
    const int mode = ::fcntl(descriptor, F_GETFL);
    if (mode < 0) {
        return -1;
    }
    struct flock range { };
    range.l_whence = SEEK_SET;
    switch (operation & ~LOCK_NB) {
    case LOCK_SH:
        range.l_type = F_RDLCK;
        if ((mode & O_ACCMODE) == O_WRONLY) {
            errno = EBADF;
            return -1;
        }
        break;
    case LOCK_EX:
        range.l_type = F_WRLCK;
        if ((mode & O_ACCMODE) == O_RDONLY) {
            errno = EBADF;
            return -1;
        }
        break;
    case LOCK_UN:
        range.l_type = F_UNLCK;
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    if (::fcntl(descriptor, (operation & LOCK_NB) != 0 ? F_SETLK : F_SETLKW, &range) == 0) {
        return 0;
    }
    if (errno == EACCES) {
        errno = EWOULDBLOCK;
    }
    return -1;
}
