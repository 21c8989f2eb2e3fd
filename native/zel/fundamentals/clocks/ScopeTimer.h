#pragma once

#include "zel/fundamentals/NamedDeferredAction.h"

#include <string>

namespace zel::fundamentals {

// Logs on the "Timer" logger when a scope starts and how many whole milliseconds it took when it
// ends; writes only when that logger is configured.
class ScopeTimer {
public:
    explicit ScopeTimer(const std::string& name);

private:
    NamedDeferredAction m_report;
};

} // namespace zel::fundamentals
