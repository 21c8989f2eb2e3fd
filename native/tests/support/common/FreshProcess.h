#pragma once

// For tests of process-wide state that is set once (the log set-up, values read once per
// process): the body runs in a new run of this test program, where that state starts afresh and
// the folder roots point at a new temporary folder.

#include "tests/support/common/ChildWatchdog.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

namespace zel::test_support {

namespace internals {

// The temporary folder that holds this run's folder roots (each root is "<folder>/<variable>").
inline std::filesystem::path freshProcessRoots()
{
    const char* registryRoot = std::getenv("ZEL_REGISTRY_ROOT");
    return registryRoot == nullptr ? std::filesystem::path() : std::filesystem::path(registryRoot).parent_path();
}

inline void removeFreshProcessRoots(const std::filesystem::path& roots)
{
    // Only a folder that the test support made.
    if (roots.filename().string().starts_with("zel-test-")) {
        std::error_code ignored;
        std::filesystem::remove_all(roots, ignored);
    }
}

} // namespace internals

// Fails the calling test unless the body ran in the new process without a failure and that
// process's standard error matches the pattern (an extended regular expression). The body's
// failures are written to the child's standard error, where the parent's message shows them. A
// new run that outlives childWaitLimit has its stacks written and is killed, which fails the test.
inline void runInFreshProcess(const std::function<void()>& body, const std::string& standardErrorPattern = "")
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChildWatchdog watchdog("the test's new run");
    watchdog.watchNewChildren();
    EXPECT_EXIT(
        {
            // The new run made its own temporary folder roots; its exit skips the destructor that
            // would remove them, so they are removed here. Its runtime root, and what a body that
            // ends the process leaves, go with the run that started it (TestRunFolders.h).
            const std::filesystem::path roots = internals::freshProcessRoots();
            ::testing::TestPartResultArray failures;
            {
                const ::testing::ScopedFakeTestPartResultReporter reporter(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
                body();
            }
            for (int index = 0; index < failures.size(); ++index) {
                std::cerr << failures.GetTestPartResult(index) << '\n';
            }
            internals::removeFreshProcessRoots(roots);
            std::exit(failures.size() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), standardErrorPattern);
}

} // namespace zel::test_support
