#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Message.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zel::test_support {

// A POCO channel that keeps every message it is given, for tests that read log lines.
class CapturingChannel : public Poco::Channel {
public:
    void log(const Poco::Message& message) override;

    [[nodiscard]] std::vector<Poco::Message> messages() const;
    [[nodiscard]] std::vector<std::string> texts() const;
    void clear();

private:
    mutable std::mutex m_mutex; // guards m_messages
    std::vector<Poco::Message> m_messages;
};

// Attaches a capturing channel to the POCO logger of the name at the given level for the
// object's life, and restores the logger's channel and level afterwards.
class LogCapture {
public:
    explicit LogCapture(const std::string& loggerName, int level = Poco::Message::PRIO_TRACE);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] std::vector<std::string> texts() const { return m_channel->texts(); }
    [[nodiscard]] std::vector<Poco::Message> messages() const { return m_channel->messages(); }
    // The captured texts without their "[TID n][logger]: " prefix.
    [[nodiscard]] std::vector<std::string> lines() const;
    // True when a captured text contains the fragment.
    [[nodiscard]] bool contains(const std::string& fragment) const;
    // True when a text captured at the priority contains the fragment.
    [[nodiscard]] bool contains(const std::string& fragment, int priority) const;

private:
    std::string m_loggerName;
    Poco::AutoPtr<CapturingChannel> m_channel;
    Poco::Channel::Ptr m_previousChannel;
    int m_previousLevel;
};

// Runs the action the first time the logger is given a text that holds the fragment, on the thread
// that logs it and before the line goes on to the logger's channel as before: something happens
// between two steps of the code under test that says a line between them, without a race.
class ActionOnLine {
public:
    ActionOnLine(const std::string& loggerName, std::string fragment, std::function<void()> action);
    ~ActionOnLine();
    ActionOnLine(const ActionOnLine&) = delete;
    ActionOnLine& operator=(const ActionOnLine&) = delete;

    [[nodiscard]] bool ran() const;

private:
    class Channel;

    std::string m_loggerName;
    Poco::AutoPtr<Channel> m_channel;
    Poco::Channel::Ptr m_previousChannel;
};

} // namespace zel::test_support
