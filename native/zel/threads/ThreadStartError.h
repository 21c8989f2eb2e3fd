#pragma once

#include "zel/error_handling/TracedError.h"

#include <string>
#include <string_view>

namespace zel::threads {

// A thread that could not be had: the system refused it (a process or memory limit), or no
// descriptor was left for the event loop it needs. The message names the thread and the reason.
class ThreadStartError : public error_handling::TracedError {
public:
    ThreadStartError(std::string_view thread, std::string_view reason);

    [[nodiscard]] const std::string& thread() const noexcept { return m_thread; }
    [[nodiscard]] const std::string& reason() const noexcept { return m_reason; }

private:
    std::string m_thread;
    std::string m_reason;
};

} // namespace zel::threads
