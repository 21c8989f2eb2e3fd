#pragma once

#include <mutex>

namespace zel::test_support {

// The lock of a fake that a test scripts on one thread while the code under test calls it on
// another: each access to the fake's state runs as one action under it.
class FakeStateLock {
public:
    template <typename Action>
    void locked(Action&& action) const
    {
        const std::lock_guard lock(m_mutex);
        action();
    }

    // Returns what the action returns.
    template <typename Action>
    auto read(Action&& action) const
    {
        const std::lock_guard lock(m_mutex);
        return action();
    }

private:
    mutable std::mutex m_mutex;
};

} // namespace zel::test_support
