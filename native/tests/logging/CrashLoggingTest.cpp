#include "zel/logging/CrashLogging.h"

#include "tests/support/common/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace zel::logging {
namespace {

std::atomic<int> g_raised{0};

void onWriteSignal(int /*signalNumber*/)
{
    ++g_raised;
}

[[nodiscard]] void (*handlerOf(int signalNumber))(int)
{
    struct sigaction action { };
    EXPECT_EQ(::sigaction(signalNumber, nullptr, &action), 0);
    return action.sa_handler;
}

// While a crash is handled, a write to the terminal of a background job that `tostop` would stop
// goes through for every thread, and a write to a pipe whose reader is gone raises no SIGPIPE, which
// would end the process before the crash's report; afterwards the program's own dispositions are back.
TEST(CrashLoggingTest, terminalStopsAndBrokenPipesAreIgnoredFromTheFirstCrashToTheEndOfTheLastOne)
{
    for (const int signalNumber : {SIGTTOU, SIGPIPE}) {
        SCOPED_TRACE(signalNumber);
        struct sigaction own { };
        own.sa_handler = &onWriteSignal;
        sigemptyset(&own.sa_mask);
        struct sigaction previous { };
        ASSERT_EQ(::sigaction(signalNumber, &own, &previous), 0);

        enterCrashLogging();
        EXPECT_EQ(handlerOf(signalNumber), SIG_IGN);
        enterCrashLogging();
        leaveCrashLogging();
        EXPECT_EQ(handlerOf(signalNumber), SIG_IGN);
        EXPECT_TRUE(crashLoggingActive());
        leaveCrashLogging();
        EXPECT_FALSE(crashLoggingActive());
        EXPECT_EQ(handlerOf(signalNumber), &onWriteSignal);

        ASSERT_EQ(::sigaction(signalNumber, &previous, nullptr), 0);
    }
}

TEST(CrashLoggingTest, aPipeWhoseReaderIsGoneRaisesNothingWhileACrashIsHandled)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    struct sigaction own { };
    own.sa_handler = &onWriteSignal;
    sigemptyset(&own.sa_mask);
    struct sigaction previous { };
    ASSERT_EQ(::sigaction(SIGPIPE, &own, &previous), 0);
    g_raised = 0;

    enterCrashLogging();
    writeWithoutBlocking(ends[1], "The crash's line.\n");
    leaveCrashLogging();

    EXPECT_EQ(g_raised.load(), 0);
    ASSERT_EQ(::sigaction(SIGPIPE, &previous, nullptr), 0);
    ::close(ends[1]);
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
