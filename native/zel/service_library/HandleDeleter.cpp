#include "zel/service_library/HandleDeleter.h"

#include "zel/logging/Logging.h"

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace zel::service_library {

void HandleDeleter::operator()(int& descriptor) const noexcept
{
    if (descriptor < 0) {
        return;
    }
    // Not retried on EINTR: the descriptor is gone either way, and a retry could close one that
    // another thread has opened since.
    if (::close(std::exchange(descriptor, emptyValue)) != 0) {
        const int error = errno;
        logging::logError("Failed to close handle: error {}.", static_cast<unsigned>(error));
    }
}

} // namespace zel::service_library
