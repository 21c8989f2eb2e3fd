#pragma once

// The run of a test program whose tests build a program's own application object, one at a time:
// OpenSSL without its exit-time clean-up, no proxy, and folder roots in a temporary folder. A new
// run for an entry (ProgramEntries.h) runs it at once, in the roots of the test that started it.

#include <functional>

namespace zel::test_support {

// Runs the tests, after what the program's tests need first (prepare, skipped in an entry's run).
[[nodiscard]] int runTestsWithoutApplication(int argc, char* argv[], const std::function<void()>& prepare = {});

} // namespace zel::test_support
