#include "zel/logging/SignalSafeLines.h"

#include "zel/logging/CrashLogging.h"
#include "zel/logging/LoggerConfiguration.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <span>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace zel::logging {
namespace {

// Written once by the log set-up before g_logFileKept is set; read-only afterwards.
std::array<char, PATH_MAX> g_logFile{};
std::atomic<bool> g_logFileKept{false};
std::atomic<std::int64_t> g_localTimeOffset{0};
void writeAll(int descriptor, std::string_view text) noexcept
{
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void writeAll(int descriptor, std::span<const std::string_view> pieces) noexcept
{
    for (const std::string_view piece : pieces) {
        writeAll(descriptor, piece);
    }
}

[[nodiscard]] std::int64_t nowInEpochMilliseconds() noexcept
{
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

} // namespace

FixedText& FixedText::operator<<(std::string_view text) noexcept
{
    const std::size_t count = std::min(text.size(), capacity - m_size);
    std::memcpy(m_characters.data() + m_size, text.data(), count);
    m_size += count;
    return *this;
}

FixedText& FixedText::operator<<(std::int64_t number) noexcept
{
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    return *this << std::string_view(digits.data(), static_cast<std::size_t>(result.ptr - digits.data()));
}

FixedText& FixedText::appendPadded(std::uint64_t number, int width) noexcept
{
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    const auto length = static_cast<int>(result.ptr - digits.data());
    for (int padding = length; padding < width; ++padding) {
        *this << "0";
    }
    return *this << std::string_view(digits.data(), static_cast<std::size_t>(length));
}

FixedText& FixedText::endLine() noexcept
{
    if (m_size == capacity) {
        m_characters[capacity - 1] = '\n';
        return *this;
    }
    return *this << "\n";
}

void setLogFileOfSignalSafeLines(std::string_view path) noexcept
{
    if (path.empty() || path.size() >= g_logFile.size() || g_logFileKept.load()) {
        return;
    }
    std::memcpy(g_logFile.data(), path.data(), path.size());
    g_logFile[path.size()] = '\0';
    g_logFileKept.store(true);
}

void setLocalTimeOffsetOfSignalSafeLines(std::int64_t seconds) noexcept
{
    g_localTimeOffset.store(seconds, std::memory_order_relaxed);
}

void writeFatalLineSignalSafely(std::string_view message) noexcept
{
    FixedText line;
    internals::appendLineTime(line, nowInEpochMilliseconds(), g_localTimeOffset.load(std::memory_order_relaxed));
    // The thread as the logging functions name it: the standard library streams its handle.
    line << " [Fatal][ (0)] [TID ";
    line.appendPadded(static_cast<std::uint64_t>(::pthread_self()), 0);
    line << "][" << std::string_view(defaultLoggerName().c_str()) << "]: ";
    // Whole where it fits, so that no line of another writer comes between its pieces.
    const bool whole = line.text().size() + message.size() < FixedText::capacity;
    if (whole) {
        (line << message).endLine();
    }
    const std::array<std::string_view, 3> text{
        line.text(), whole ? std::string_view() : message, whole ? std::string_view() : "\n"};
    // The file first: standard error may block for good (a full pipe nobody reads, a stopped
    // terminal), and then only the file can say why the crash handling's deadline ends the process.
    if (g_logFileKept.load()) {
        // Opened by its path at each line: the log's rotation may have put another file there. Made
        // when missing, as the log file channel makes it at its first line, which may not have
        // come yet; with the mode the channel gives it.
        const int file = ::open(g_logFile.data(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
        if (file >= 0) {
            writeAll(file, text);
            ::close(file);
        }
    }
    if (crashLoggingActive()) {
        writeWithoutBlocking(STDERR_FILENO, text);
    } else {
        writeAll(STDERR_FILENO, text);
    }
}

namespace internals {

void appendLineTime(FixedText& text, std::int64_t epochMilliseconds, std::int64_t offsetSeconds) noexcept
{
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds(epochMilliseconds) + seconds(offsetSeconds)};
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss<milliseconds> clock(time - day);
    text.appendPadded(static_cast<std::uint64_t>(static_cast<int>(date.year())), 4) << "-";
    text.appendPadded(static_cast<unsigned>(date.month()), 2) << "-";
    text.appendPadded(static_cast<unsigned>(date.day()), 2) << " ";
    text.appendPadded(static_cast<std::uint64_t>(clock.hours().count()), 2) << ":";
    text.appendPadded(static_cast<std::uint64_t>(clock.minutes().count()), 2) << ":";
    text.appendPadded(static_cast<std::uint64_t>(clock.seconds().count()), 2) << ".";
    text.appendPadded(static_cast<std::uint64_t>(clock.subseconds().count()), 3);
}

} // namespace internals

} // namespace zel::logging
