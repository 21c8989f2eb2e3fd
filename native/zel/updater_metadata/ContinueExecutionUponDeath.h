#pragma once

namespace zel::updater_metadata {

// Whether an updater that the scheduler started may outlive the scheduler (true), or is killed
// by the scheduler's destructor (false).
class ContinueExecutionUponDeath {
public:
    constexpr explicit ContinueExecutionUponDeath(bool value) noexcept
        : m_value(value)
    {
    }

    [[nodiscard]] constexpr bool value() const noexcept { return m_value; }
    constexpr explicit operator bool() const noexcept { return m_value; }

    friend constexpr bool operator==(ContinueExecutionUponDeath, ContinueExecutionUponDeath) noexcept = default;

private:
    bool m_value;
};

} // namespace zel::updater_metadata
