#pragma once

namespace zel::logging {

// POCO's message priorities: a logger at level L writes messages whose level is at most L.
enum class Level : int {
    Fatal = 1,
    Critical = 2,
    Error = 3,
    Warning = 4,
    Notice = 5,
    Information = 6,
    Debug = 7,
    Trace = 8,
};

} // namespace zel::logging
