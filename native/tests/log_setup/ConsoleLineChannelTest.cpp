#include "zel/log_setup/ConsoleLineChannel.h"

#include "zel/logging/CrashLogging.h"

#include <Poco/AutoPtr.h>
#include <Poco/Message.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace zel::service_library {
namespace {

// Keeps each piece it is handed as the unbuffered standard error would pass it to one write call.
class PieceRecorder : public std::streambuf {
public:
    [[nodiscard]] std::vector<std::string> pieces() const
    {
        const std::lock_guard lock(m_mutex);
        return m_pieces;
    }

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        const std::lock_guard lock(m_mutex);
        m_pieces.emplace_back(text, static_cast<std::size_t>(count));
        return count;
    }

    int_type overflow(int_type character) override
    {
        if (!traits_type::eq_int_type(character, traits_type::eof())) {
            const std::lock_guard lock(m_mutex);
            m_pieces.emplace_back(1, traits_type::to_char_type(character));
        }
        return traits_type::not_eof(character);
    }

private:
    mutable std::mutex m_mutex; // guards m_pieces
    std::vector<std::string> m_pieces;
};

TEST(ConsoleLineChannel, eachLineOfEveryThreadReachesTheStreamInOnePieceWithItsEnd)
{
    PieceRecorder recorder;
    std::ostream stream(&recorder);
    Poco::AutoPtr<ConsoleLineChannel> channel(new ConsoleLineChannel(stream));

    constexpr int threadCount = 4;
    constexpr int linesPerThread = 50;
    std::vector<std::string> expected;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadCount; ++thread) {
        for (int line = 0; line < linesPerThread; ++line) {
            expected.push_back(
                "thread " + std::to_string(thread) + " line " + std::to_string(line) + " with some more text\n");
        }
        threads.emplace_back([&channel, thread] {
            for (int line = 0; line < linesPerThread; ++line) {
                channel->log(Poco::Message("test",
                    "thread " + std::to_string(thread) + " line " + std::to_string(line) + " with some more text",
                    Poco::Message::PRIO_INFORMATION));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::vector<std::string> pieces = recorder.pieces();
    std::sort(pieces.begin(), pieces.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pieces, expected);
}

// The descriptor is a pipe that nobody else reads, with the channel's stream beside it. While a
// crash is handled, a line goes to the descriptor whole when the pipe has room and is dropped at
// once when it is full, where a write would block; outside the handling the stream gets it.
TEST(ConsoleLineChannel, whileACrashIsHandledALineGoesToTheDescriptorOnlyWhenItTakesItWithoutBlocking)
{
    int pipe[2] = {-1, -1};
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    PieceRecorder recorder;
    std::ostream stream(&recorder);
    Poco::AutoPtr<ConsoleLineChannel> channel(new ConsoleLineChannel(stream, pipe[1]));
    const auto line = [&channel](const std::string& text) {
        channel->log(Poco::Message("test", text, Poco::Message::PRIO_INFORMATION));
    };
    const auto drain = [&pipe] {
        std::string text(1 << 20, '\0');
        const ssize_t count = ::read(pipe[0], text.data(), text.size());
        text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        return text;
    };

    logging::enterCrashLogging();
    line("with room");
    EXPECT_EQ(drain(), "with room\n");
    // Filled without blocking, then blocking again as standard error is.
    const int flags = ::fcntl(pipe[1], F_GETFL);
    ASSERT_EQ(::fcntl(pipe[1], F_SETFL, flags | O_NONBLOCK), 0);
    while (::write(pipe[1], "x", 1) == 1) { }
    ASSERT_EQ(::fcntl(pipe[1], F_SETFL, flags), 0);
    line("when full");
    logging::leaveCrashLogging();
    line("after the crash");

    EXPECT_EQ(drain().find("when full"), std::string::npos);
    EXPECT_EQ(recorder.pieces(), std::vector<std::string>{"after the crash\n"});
    ::close(pipe[0]);
    ::close(pipe[1]);
}

} // namespace
} // namespace zel::service_library
