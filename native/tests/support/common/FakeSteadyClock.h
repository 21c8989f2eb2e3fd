#pragma once

#include "zel/fundamentals/clocks/SimpleClock.h"

#include <chrono>
#include <functional>

namespace zel::test_support {

// A steady clock that moves only when told; counts its reads. An optional step moves it on by
// itself after every read.
// When to use it: code that reads the clock on the test's own thread only; code that reads or
// sleeps on it from other threads takes ManualSteadyClock.
class FakeSteadyClock : public fundamentals::SteadyClock {
public:
    [[nodiscard]] time_point now() const override
    {
        ++m_reads;
        const time_point current = m_now;
        m_now += m_stepPerRead;
        return current;
    }

    void advance(std::chrono::nanoseconds by) { m_now += by; }
    void setStepPerRead(std::chrono::nanoseconds step) { m_stepPerRead = step; }
    [[nodiscard]] int reads() const noexcept { return m_reads; }

private:
    // Away from the epoch, so that a subtraction below the start cannot wrap.
    mutable time_point m_now{std::chrono::hours(1000)};
    std::chrono::nanoseconds m_stepPerRead{0};
    mutable int m_reads = 0;
};

} // namespace zel::test_support
