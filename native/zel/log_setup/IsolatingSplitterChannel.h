#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zel::service_library {

// Passes each line to every channel in turn, like POCO's splitter, except that a channel that
// throws keeps the line from none of the others: a log file on a full disk still leaves the line
// on the console and in the recent-lines buffer. A channel's failure is reported on standard error
// once ("Logger Exception: ", as the logging functions report), not once per line, until a line
// passes it again. While a crash is being handled, lines are not serialised: each channel guards
// itself, and a line blocked for good in one channel then holds up no other thread's line.
class IsolatingSplitterChannel : public Poco::Channel {
public:
    // Before the first line.
    void addChannel(Poco::Channel::Ptr channel);

    // Any thread.
    void log(const Poco::Message& message) override;
    // Closes every channel, which writes out what a file channel holds back; a failure of one is
    // reported and the others are still closed.
    void close() override;

protected:
    ~IsolatingSplitterChannel() override = default;

private:
    struct Member {
        explicit Member(Poco::Channel::Ptr member)
            : channel(std::move(member))
        {
        }

        Poco::Channel::Ptr channel;
        std::atomic<bool> failing{false};
    };

    // Guards m_members while they are added and serialises the lines, as POCO's splitter does.
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Member>> m_members;
};

} // namespace zel::service_library
