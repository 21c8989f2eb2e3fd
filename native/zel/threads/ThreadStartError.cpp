/*
 * Keeps its own copies of name and reason, so the caller's views may end before the error does.
 */
#include "zel/threads/ThreadStartError.h"

#include <fmt/format.h>

namespace zel::threads {

ThreadStartError::ThreadStartError(std::string_view thread, std::string_view reason)
    : TracedError(fmt::format("The thread '{}' could not be started. {}", thread, reason))
    , m_thread(thread)
    , m_reason(reason)
{
}

} // namespace zel::threads
