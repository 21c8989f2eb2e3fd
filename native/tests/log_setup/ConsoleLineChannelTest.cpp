#include "zel/log_setup/ConsoleLineChannel.h"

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

} // namespace
} // namespace zel::service_library
