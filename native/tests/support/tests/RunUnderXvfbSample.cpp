// A GoogleTest program for the test of run-under-xvfb, whose runs end as its first argument says, run
// by run: "pass", "fail" (a test fails), "fail-SEGV" (a test fails, then a later one ends the run by
// SIGSEGV), "SEGV" (a test ends the run by SIGSEGV), "SEGV-after" (SIGSEGV after every test passed),
// "exit-255" (every test passes, then the program exits with 255) or "hang" (two threads of a test
// take two locks in opposite orders). Each run adds a line to $RECORD/runs, as the runner's stand-in
// does: the display and the run's two folders.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <latch>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <sys/resource.h>

namespace {

std::string ending;

std::mutex left;
std::mutex right;

[[gnu::noinline]] void takeLeftThenRight(std::latch& bothHoldOne)
{
    const std::lock_guard first(left);
    bothHoldOne.arrive_and_wait();
    const std::lock_guard second(right);
}

[[gnu::noinline]] void takeRightThenLeft(std::latch& bothHoldOne)
{
    const std::lock_guard first(right);
    bothHoldOne.arrive_and_wait();
    const std::lock_guard second(left);
}

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// This run's ending: the word of the list whose place is the run's number.
std::string thisRunsEnding(const std::string& endings)
{
    const std::string runs = variable("RECORD") + "/runs";
    std::ofstream(runs, std::ios::app) << variable("DISPLAY") << ' ' << variable("TMPDIR") << ' '
                                       << variable("ZEL_TEST_SOCKET_FOLDER") << '\n';
    std::ifstream record(runs);
    std::string line;
    std::size_t run = 0;
    while (std::getline(record, line)) {
        ++run;
    }
    std::istringstream words(endings);
    std::string word;
    for (std::size_t index = 0; index < run; ++index) {
        words >> word;
    }
    return word;
}

TEST(Sample, checksAValue)
{
    EXPECT_FALSE(ending.starts_with("fail")) << "this run fails a test, as asked";
}

TEST(Sample, endsTheRun)
{
    if (ending == "SEGV" || ending == "fail-SEGV") {
        std::raise(SIGSEGV);
    }
    if (ending == "hang") {
        std::latch bothHoldOne(2);
        std::thread first(takeLeftThenRight, std::ref(bothHoldOne));
        std::thread second(takeRightThenLeft, std::ref(bothHoldOne));
        first.join();
        second.join();
    }
}

TEST(Sample, passesAfterwards) { }

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Its ends by a signal leave no core file behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ending = thisRunsEnding(argc > 1 ? argv[1] : "pass");
    const int status = RUN_ALL_TESTS();
    if (ending == "SEGV-after") {
        std::raise(SIGSEGV);
    }
    return ending == "exit-255" ? 255 : status;
}
