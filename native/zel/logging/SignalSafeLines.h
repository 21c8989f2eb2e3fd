#pragma once

// Lines written where the logger cannot be used: inside a signal handler that may have interrupted
// the allocator, the logger or stdio while they held their locks. Only async-signal-safe calls are
// made (no allocation, no lock): the line goes, in the log's own line form, to the log file once the
// log set-up has named it, then to standard error.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zel::logging {

// A text of fixed capacity built without allocating; what does not fit is cut off.
class FixedText {
public:
    static constexpr std::size_t capacity = 1024;

    FixedText& operator<<(std::string_view text) noexcept;
    FixedText& operator<<(std::int64_t number) noexcept;
    FixedText& operator<<(int number) noexcept { return *this << static_cast<std::int64_t>(number); }
    // Zero-padded to the width; for numbers from 0 up.
    FixedText& appendPadded(std::uint64_t number, int width) noexcept;
    // Ends the text with a line end, in place of its last character when it is full.
    FixedText& endLine() noexcept;

    [[nodiscard]] std::string_view text() const noexcept { return {m_characters.data(), m_size}; }

private:
    std::array<char, capacity> m_characters{};
    std::size_t m_size = 0;
};

// The log file that fatal lines written without the logger go to besides standard error, made by
// the first such line when the logger has written none yet. Called by the log set-up on the main
// thread before any crash handling needs it; a path too long to keep is not kept.
void setLogFileOfSignalSafeLines(std::string_view path) noexcept;
// The local time's offset from UTC that the log's lines show, kept for the time of a line written
// without the logger. Any thread.
void setLocalTimeOffsetOfSignalSafeLines(std::int64_t seconds) noexcept;

// Writes "<local time> [Fatal][ (0)] [TID <thread>][<default logger>]: <message>" to the log file,
// then to standard error: a standard error that blocks cannot keep the line from the file, and
// while a crash is being handled, standard error gets the line only as far as it takes it without
// blocking (writeWithoutBlocking in CrashLogging.h). A message of any length; one that fits a
// FixedText with the line's start goes to the file in one write. Async-signal-safe; a write that
// fails is given up.
void writeFatalLineSignalSafely(std::string_view message) noexcept;

namespace internals {

// "YYYY-MM-DD HH:MM:SS.mmm" of the time (milliseconds since the epoch) shifted by the offset.
void appendLineTime(FixedText& text, std::int64_t epochMilliseconds, std::int64_t offsetSeconds) noexcept;

} // namespace internals

} // namespace zel::logging
