#pragma once

// How tests wait for what happens on another thread or through the event loop: they try a
// condition until it holds, never sleep for a guessed time. The limit only ends a test that went
// wrong; a passing test never reaches it. An absence is shown on the injected clock where the
// code under test has one; holdsThroughout serves the few absences that no clock can show.

#include <chrono>
#include <functional>

namespace zel::test_support {

// Long, since a loaded machine (sanitizers, several builds at once, Chromium starting) may be slow.
inline constexpr std::chrono::milliseconds waitLimit{30'000};

// Runs this thread's event loop, deferred deletions included, until the condition holds; false
// when it still does not after the limit. The condition is tried every few milliseconds, so it
// may also wait on other threads, or run a nested event loop of its own.
[[nodiscard]] bool processEventsUntil(
    const std::function<bool()>& condition, std::chrono::milliseconds limit = waitLimit);

// The same without an event loop, for a thread that only waits on others: tries the condition
// every millisecond.
[[nodiscard]] bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = waitLimit);

// Tries the condition every millisecond for the whole period; false at the first try that fails.
// Only for an absence that no injected clock can show: the period must span the rounds of the
// code that would break the condition, and every passing run waits all of it.
[[nodiscard]] bool holdsThroughout(std::chrono::milliseconds period, const std::function<bool()>& condition);

} // namespace zel::test_support
