#pragma once

// The short form of a benchmark, which the test command runs once to see that each benchmark still
// runs: one round, small sizes, and the goals printed but not judged, since the timing of a shared
// machine says nothing. Set ZEL_BENCH_SHORT=1 for it; without it a benchmark runs in full.

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace zel::bench {

[[nodiscard]] inline bool isShortForm()
{
    const char* value = std::getenv("ZEL_BENCH_SHORT");
    return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
}

// The full value, or the small one in the short form.
template <typename Value>
[[nodiscard]] Value fullOrShort(Value full, Value small)
{
    return isShortForm() ? small : full;
}

// The exit code of a benchmark that ran: 1 when a goal is not met, but 0 in the short form.
[[nodiscard]] inline int goalExitCode(bool met)
{
    if (isShortForm()) {
        std::cout << "short form: ran once, the goals are not judged\n";
        return 0;
    }
    return met ? 0 : 1;
}

} // namespace zel::bench
