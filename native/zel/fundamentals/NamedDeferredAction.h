#pragma once

#include <functional>
#include <string>

namespace zel::fundamentals {

// Runs its action when it is destroyed, logging it by name. A failing action is logged and never
// leaves the destructor, so the scope ends normally. A moved-from object runs nothing.
class NamedDeferredAction {
public:
    NamedDeferredAction(std::string name, std::function<void()> action) noexcept;
    NamedDeferredAction(NamedDeferredAction&& other) noexcept;
    ~NamedDeferredAction();

    // Assigning would have to decide whether the replaced action runs; nothing needs it.
    NamedDeferredAction(const NamedDeferredAction&) = delete;
    NamedDeferredAction& operator=(const NamedDeferredAction&) = delete;
    NamedDeferredAction& operator=(NamedDeferredAction&&) = delete;

    [[nodiscard]] const std::string& name() const noexcept { return m_name; }
    [[nodiscard]] bool isArmed() const noexcept { return static_cast<bool>(m_action); }

private:
    std::string m_name;
    std::function<void()> m_action;
};

} // namespace zel::fundamentals
