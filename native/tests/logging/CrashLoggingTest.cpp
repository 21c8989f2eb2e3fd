#include "zel/logging/CrashLogging.h"

#include "tests/support/common/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace zel::logging {
namespace {

void onTerminalStop(int /*signalNumber*/) { }

[[nodiscard]] void (*terminalStopHandler())(int)
{
    struct sigaction action { };
    EXPECT_EQ(::sigaction(SIGTTOU, nullptr, &action), 0);
    return action.sa_handler;
}

// While a crash is handled, a write to the terminal of a background job that `tostop` would stop
// goes through for every thread; afterwards the program's own disposition is back.
TEST(CrashLoggingTest, terminalStopsAreIgnoredFromTheFirstCrashToTheEndOfTheLastOne)
{
    struct sigaction own { };
    own.sa_handler = &onTerminalStop;
    sigemptyset(&own.sa_mask);
    struct sigaction previous { };
    ASSERT_EQ(::sigaction(SIGTTOU, &own, &previous), 0);

    enterCrashLogging();
    EXPECT_EQ(terminalStopHandler(), SIG_IGN);
    enterCrashLogging();
    leaveCrashLogging();
    EXPECT_EQ(terminalStopHandler(), SIG_IGN);
    EXPECT_TRUE(crashLoggingActive());
    leaveCrashLogging();
    EXPECT_FALSE(crashLoggingActive());
    EXPECT_EQ(terminalStopHandler(), &onTerminalStop);

    ASSERT_EQ(::sigaction(SIGTTOU, &previous, nullptr), 0);
}

// Writes on a thread of its own, so that a write that blocks fails the test instead of hanging it.
[[nodiscard]] bool writesWithoutBlocking(int descriptor, const std::string& text)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> written = done->get_future();
    std::thread([descriptor, text, done] {
        writeWithoutBlocking(descriptor, text);
        done->set_value();
    }).detach();
    return written.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

// A pseudo-terminal whose reader does not read says it takes more once it is full, and then blocks a
// write of a few kilobytes; one with room shows the text whole.
TEST(CrashLoggingTest, aTerminalGetsWhatItTakesAtOnceAndNeverBlocksTheWriter)
{
    const auto terminal = test_support::PseudoTerminal::open();
    if (!terminal) {
        GTEST_SKIP() << "This machine gives no pseudo-terminal.";
    }
    const int descriptor = ::open(terminal->path().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const int flags = ::fcntl(descriptor, F_GETFL);

    ASSERT_TRUE(writesWithoutBlocking(descriptor, "with room\n"));
    ASSERT_EQ(::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK), 0);
    const std::string page(4096, '.');
    while (::write(descriptor, page.data(), page.size()) > 0) { }
    ASSERT_EQ(::fcntl(descriptor, F_SETFL, flags), 0);
    EXPECT_TRUE(writesWithoutBlocking(descriptor, std::string(6000, 'x')));
    // The descriptor's flags, shared with whoever else holds the terminal, are as they were.
    EXPECT_EQ(::fcntl(descriptor, F_GETFL), flags);
    terminal->startReading();
    ::close(descriptor);
    const std::string shown = terminal->shownText();
    EXPECT_EQ(shown.substr(0, 11), "with room\r\n");
}

} // namespace
} // namespace zel::logging
