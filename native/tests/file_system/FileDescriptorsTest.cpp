/*
 * Drives the read and write loops over raw descriptors through real pipes, covering transfers in
 * pieces, end of data, a size limit and failing calls. A reader sees the end only once every write
 * end is closed, so the tests close that end at a chosen moment or leave it open on purpose.
 */
#include "zel/file_system/FileDescriptors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace zel::file_system {
namespace {

// Both ends of a pipe, closed when it goes.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
    // A copy would close the same two descriptors a second time.
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void closeEnd(int end)
    {
        if (ends[end] >= 0) {
            ::close(ends[end]);
            // Marks the end as closed, so the destructor skips it and cannot close a number that
            // has since been reused.
            ends[end] = -1;
        }
    }

    int ends[2] = {-1, -1};
};

// Repeats a to z, so index 26 is 'a' again. Lost or swapped pieces then show up in the comparison.
std::string patternOf(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        text[index] = static_cast<char>('a' + index % 26);
    }
    return text;
}

// Far more than a pipe holds, so that the writer waits and both sides move in pieces.
TEST(FileDescriptors, aWholeTextCrossesAPipeInPieces)
{
    const std::string sent = patternOf(3 * 1024 * 1024 + 17);
    Pipe pipe;
    int writeError = -1;
    std::thread writer([&] {
        writeError = writeFully(pipe.ends[1], sent.data(), sent.size());
        // Without this close readToEnd would wait for ever.
        pipe.closeEnd(1);
    });
    std::string received;
    const int readError = readToEnd(pipe.ends[0], received);
    // writeError may be read only after the join, as the thread writes it.
    writer.join();

    EXPECT_EQ(writeError, 0);
    EXPECT_EQ(readError, 0);
    EXPECT_EQ(received, sent);
}

TEST(FileDescriptors, aReadStopsAtTheEndOrJustPastTheLimit)
{
    Pipe pipe;
    const std::string sent = patternOf(100);
    ASSERT_EQ(writeFully(pipe.ends[1], sent.data(), sent.size()), 0);
    pipe.closeEnd(1);

    char buffer[64];
    const DescriptorRead first = readFully(pipe.ends[0], buffer, sizeof buffer);
    EXPECT_EQ(first.count, sizeof buffer);
    EXPECT_EQ(first.error, 0);
    const DescriptorRead rest = readFully(pipe.ends[0], buffer, sizeof buffer);
    // 100 - 64 = 36 bytes remain; a short count with error 0 means the end was reached.
    EXPECT_EQ(rest.count, 36U);
    EXPECT_EQ(rest.error, 0);

    Pipe longer;
    const std::string large = patternOf(20000);
    // Fits into a default Linux pipe of 65536 bytes, so this write returns although nobody reads
    // yet.
    ASSERT_EQ(writeFully(longer.ends[1], large.data(), large.size()), 0);
    std::string text;
    // The writer stays open: the read must end on the limit, not wait for an end that never comes.
    EXPECT_EQ(readToEnd(longer.ends[0], text, 10000), 0);
    EXPECT_GT(text.size(), 10000U);
    EXPECT_EQ(text, large.substr(0, text.size()));
}

TEST(FileDescriptors, aFailedCallAnswersItsErrorNumber)
{
    Pipe pipe;
    char buffer[8];
    const DescriptorRead read = readFully(pipe.ends[1], buffer, sizeof buffer);
    EXPECT_EQ(read.error, EBADF);
    EXPECT_EQ(read.count, 0U);
    EXPECT_EQ(writeFully(pipe.ends[0], "x", 1), EBADF);
    std::string text = "kept";
    EXPECT_EQ(readToEnd(pipe.ends[1], text), EBADF);
    // A read that fails at once leaves the caller's text as it was.
    EXPECT_EQ(text, "kept");
}

} // namespace
} // namespace zel::file_system
