#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/FileChannel.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace zel::service_library {

// The log's file: holds lines back for fewer writes, except while a crash is being handled (see
// CrashLogging.h): then each line is in the file before the console gets it, as the handling's
// deadline may end the process at any time.
class LogFileChannel : public Poco::FileChannel {
public:
    using Poco::FileChannel::FileChannel;

    // Any thread.
    void log(const Poco::Message& message) override;

protected:
    ~LogFileChannel() override = default;

private:
    std::mutex m_flushingMutex; // keeps m_flushing and the flush property alike
    std::atomic<bool> m_flushing{false};
};

// The file at the path, rotated at the size in megabytes, with that many rotated files kept.
[[nodiscard]] Poco::AutoPtr<Poco::FileChannel> makeLogFileChannel(
    const std::string& logFilePath, std::int32_t maxLogFiles, std::int32_t maxLogFileSize);

} // namespace zel::service_library
