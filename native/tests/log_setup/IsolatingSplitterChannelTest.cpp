/*
 * Runs one splitter over three channels, the first of which throws when told to, and compares what
 * the other two receive and what reaches standard error. The test moves the failing channel
 * through three phases: failing for three lines, working for one, then failing for two more. The
 * report is expected at the start of a failing phase and not again for the lines that follow. The
 * line that gets through in between is what makes the next failure count as new.
 */
#include "zel/log_setup/IsolatingSplitterChannel.h"

#include "tests/support/common/CapturingChannel.h"
#include "tests/support/common/StandardErrorCapture.h"

#include <Poco/Exception.h>
#include <Poco/Message.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::service_library {
namespace {

// Throws a full disk's error while it is told to fail, and counts the lines it wrote otherwise.
class FailingFileChannel : public Poco::Channel {
public:
    void log(const Poco::Message&) override
    {
        if (failing) {
            throw Poco::WriteFileException("disk full", 28);
        }
        ++written;
    }

    bool failing = true;
    int written = 0;
};

Poco::Message line(const std::string& text)
{
    return Poco::Message("test", text, Poco::Message::PRIO_ERROR);
}

TEST(IsolatingSplitterChannel, aFailingChannelKeepsNoLineFromTheOthersAndIsReportedOncePerFailure)
{
    Poco::AutoPtr<FailingFileChannel> file(new FailingFileChannel);
    Poco::AutoPtr<test_support::CapturingChannel> buffer(new test_support::CapturingChannel);
    Poco::AutoPtr<test_support::CapturingChannel> console(new test_support::CapturingChannel);
    Poco::AutoPtr<IsolatingSplitterChannel> splitter(new IsolatingSplitterChannel);
    // The failing channel is added ahead of the other two, so a throw that cut the round short at
    // this channel would show as lines missing from them.
    splitter->addChannel(file);
    splitter->addChannel(buffer);
    splitter->addChannel(console);
    // Poco's name for WriteFileException comes first, then the message in brackets and the code,
    // both as given to the constructor above.
    const std::string report = "Logger Exception: Cannot write file(disk full), code 28\n";

    {
        // The block ends this capture before the second one begins, so the later comparison covers
        // the later failures alone.
        test_support::StandardErrorCapture standardError;
        for (const char* text : {"first", "second", "third"}) {
            EXPECT_NO_THROW(splitter->log(line(text)));
        }
        EXPECT_EQ(standardError.text(), report);
    }
    const std::vector<std::string> expected = {"first", "second", "third"};
    EXPECT_EQ(buffer->texts(), expected);
    EXPECT_EQ(console->texts(), expected);

    // Space again, then full once more: the new failure is reported again.
    test_support::StandardErrorCapture standardError;
    file->failing = false;
    splitter->log(line("fourth"));
    EXPECT_EQ(file->written, 1);
    EXPECT_EQ(standardError.text(), "");
    file->failing = true;
    splitter->log(line("fifth"));
    splitter->log(line("sixth"));
    EXPECT_EQ(standardError.text(), report);
    EXPECT_EQ(console->texts().size(), 6U);
}

} // namespace
} // namespace zel::service_library
