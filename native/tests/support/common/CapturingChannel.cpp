/*
 * Lets tests read and react to what a POCO logger is given. Both helpers swap the logger's channel
 * when they are built and put the earlier one back when they are destroyed: LogCapture stores the
 * lines in its own channel instead of passing them on, while ActionOnLine looks at each line and
 * hands it to the earlier channel. Helpers on one logger must therefore be destroyed in the
 * reverse order of their construction, or a stale channel is put back. The channels lock their
 * state, since lines may come from several threads.
 */
#include "tests/support/common/CapturingChannel.h"

#include <Poco/Logger.h>

#include <algorithm>
#include <utility>

namespace zel::test_support {

void CapturingChannel::log(const Poco::Message& message)
{
    const std::lock_guard lock(m_mutex);
    m_messages.push_back(message);
}

std::vector<Poco::Message> CapturingChannel::messages() const
{
    const std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<std::string> CapturingChannel::texts() const
{
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> result;
    for (const Poco::Message& message : m_messages) {
        result.push_back(message.getText());
    }
    return result;
}

void CapturingChannel::clear()
{
    const std::lock_guard lock(m_mutex);
    m_messages.clear();
}

LogCapture::LogCapture(const std::string& loggerName, int level)
    : m_loggerName(loggerName)
    , m_channel(new CapturingChannel)
{
    Poco::Logger& logger = Poco::Logger::get(m_loggerName);
    m_previousChannel = logger.getChannel();
    m_previousLevel = logger.getLevel();
    logger.setChannel(m_channel);
    logger.setLevel(level);
}

LogCapture::~LogCapture()
{
    Poco::Logger& logger = Poco::Logger::get(m_loggerName);
    logger.setChannel(m_previousChannel);
    logger.setLevel(m_previousLevel);
}

std::vector<std::string> LogCapture::lines() const
{
    std::vector<std::string> result;
    for (const std::string& text : texts()) {
        const auto prefixEnd = text.find("]: ");
        // Cuts after the first "]: ", which is 3 characters long: "[TID 7][net]: ready" gives
        // "ready". A text without it is kept whole.
        result.push_back(prefixEnd == std::string::npos ? text : text.substr(prefixEnd + 3));
    }
    return result;
}

bool LogCapture::contains(const std::string& fragment) const
{
    const auto lines = texts();
    return std::any_of(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
}

bool LogCapture::contains(const std::string& fragment, int priority) const
{
    const auto captured = messages();
    return std::any_of(captured.begin(), captured.end(), [&](const Poco::Message& message) {
        // The priority must be equal; a more severe message does not count.
        return message.getPriority() == priority && message.getText().find(fragment) != std::string::npos;
    });
}

class ActionOnLine::Channel : public Poco::Channel {
public:
    Channel(std::string fragment, std::function<void()> action, Poco::Channel::Ptr next)
        : m_fragment(std::move(fragment))
        , m_action(std::move(action))
        , m_next(std::move(next))
    {
    }

    void log(const Poco::Message& message) override
    {
        bool run = false;
        {
            // Only the decision is made under the lock. The action may itself log to this logger
            // and come back into log(), where a held mutex would block it; m_ran is already set by
            // then, so the action does not run again.
            const std::lock_guard lock(m_mutex);
            run = !m_ran && message.getText().find(m_fragment) != std::string::npos;
            m_ran = m_ran || run;
        }
        if (run) {
            m_action();
        }
        if (m_next) {
            m_next->log(message);
        }
    }

    [[nodiscard]] bool ran() const
    {
        const std::lock_guard lock(m_mutex);
        return m_ran;
    }

private:
    const std::string m_fragment;
    const std::function<void()> m_action;
    Poco::Channel::Ptr m_next;
    mutable std::mutex m_mutex; // guards m_ran
    bool m_ran = false;
};

ActionOnLine::ActionOnLine(const std::string& loggerName, std::string fragment, std::function<void()> action)
    : m_loggerName(loggerName)
    , m_previousChannel(Poco::Logger::get(loggerName).getChannel())
{
    m_channel = new Channel(std::move(fragment), std::move(action), m_previousChannel);
    // The logger's level stays as it is, so a line that the level filters out never reaches this
    // channel.
    Poco::Logger::get(m_loggerName).setChannel(m_channel);
}

ActionOnLine::~ActionOnLine()
{
    Poco::Logger::get(m_loggerName).setChannel(m_previousChannel);
}

bool ActionOnLine::ran() const
{
    return m_channel->ran();
}

} // namespace zel::test_support
