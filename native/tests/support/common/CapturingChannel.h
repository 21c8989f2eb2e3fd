#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Message.h>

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

} // namespace zel::test_support
