#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace zel::service_library {

// Keeps the texts of the most recent log lines in memory, at most 49 of them.
class RecentMemoryBufferChannel : public Poco::Channel {
public:
    static constexpr std::size_t capacity = 49;

    // Any thread.
    void log(const Poco::Message& message) override;

    // Oldest first. Any thread.
    [[nodiscard]] std::vector<std::string> recentTexts() const;

protected:
    ~RecentMemoryBufferChannel() override = default;

private:
    mutable std::mutex m_mutex; // guards m_texts
    std::deque<std::string> m_texts;
};

// The process's one buffer, made on the first call; the log set-up puts it in the channel chain.
[[nodiscard]] const Poco::AutoPtr<RecentMemoryBufferChannel>& recentMemoryBufferChannel();

} // namespace zel::service_library
