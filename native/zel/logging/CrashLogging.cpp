#include "zel/logging/CrashLogging.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstddef>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::logging {
namespace {

// Crashes being handled now, nested on one thread or on several.
std::atomic<int> g_crashLoggingDepth{0};
// The signals a write to standard error can raise, ignored while a crash is handled: SIGTTOU would
// stop a background job of a terminal, SIGPIPE end the process at a pipe whose reader is gone,
// either before the crash's report and the game's start.
constexpr std::array<int, 2> g_writeSignals{SIGTTOU, SIGPIPE};
// What the outermost crash's handling replaced with ignoring each; kept while its flag is set.
std::array<struct sigaction, 2> g_previousWriteActions{};
std::array<std::atomic<bool>, 2> g_writeActionReplaced{};

// SIGTTOU blocked on this thread while it lives: the system then lets a background job's write to
// its terminal through, where it would stop the whole process.
class TerminalStopsBlocked {
public:
    TerminalStopsBlocked() noexcept
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTTOU);
        m_blocked = ::pthread_sigmask(SIG_BLOCK, &set, &m_previous) == 0;
    }
    ~TerminalStopsBlocked()
    {
        if (m_blocked) {
            (void)::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
        }
    }
    TerminalStopsBlocked(const TerminalStopsBlocked&) = delete;
    TerminalStopsBlocked& operator=(const TerminalStopsBlocked&) = delete;

private:
    sigset_t m_previous{};
    bool m_blocked = false;
};

// A description of the descriptor's device of its own, opened without blocking; -1 where the system
// refuses it (no /proc, a terminal of another user).
[[nodiscard]] int reopenedWithoutBlocking(int descriptor) noexcept
{
    constexpr std::string_view prefix = "/proc/self/fd/";
    std::array<char, prefix.size() + 24> path{};
    std::copy(prefix.begin(), prefix.end(), path.begin());
    const auto end = std::to_chars(path.data() + prefix.size(), path.data() + path.size() - 1, descriptor).ptr;
    *end = '\0';
    return ::open(path.data(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Writes to one descriptor that never wait; see writeWithoutBlocking.
class ImmediateWriter {
public:
    explicit ImmediateWriter(int descriptor) noexcept
        : m_descriptor(descriptor)
    {
        struct stat status { };
        if (::fstat(descriptor, &status) != 0) {
            m_way = Way::None;
        } else if (S_ISCHR(status.st_mode)) {
            m_own = reopenedWithoutBlocking(descriptor);
            m_way = m_own >= 0 ? Way::OwnDescription : Way::None;
        } else if (S_ISSOCK(status.st_mode)) {
            m_way = Way::Socket;
        }
    }
    ~ImmediateWriter()
    {
        if (m_own >= 0) {
            ::close(m_own);
        }
    }
    ImmediateWriter(const ImmediateWriter&) = delete;
    ImmediateWriter& operator=(const ImmediateWriter&) = delete;

    // False once the descriptor takes no more now.
    bool write(std::string_view text) noexcept
    {
        while (!text.empty()) {
            const ssize_t written = writeSome(text);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            text.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

private:
    enum class Way { None, OwnDescription, Socket, Polled };

    [[nodiscard]] ssize_t writeSome(std::string_view text) noexcept
    {
        switch (m_way) {
        case Way::None:
            return 0;
        case Way::OwnDescription:
            return ::write(m_own, text.data(), text.size());
        case Way::Socket:
            return ::send(m_descriptor, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        case Way::Polled:
            break;
        }
        pollfd target{m_descriptor, POLLOUT, 0};
        const int ready = ::poll(&target, 1, 0);
        if (ready != 1 || (target.revents & POLLOUT) == 0) {
            return ready < 0 ? -1 : 0;
        }
        // A pipe that polls writable has room for PIPE_BUF bytes at least, and takes that many whole.
        return ::write(m_descriptor, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
    }

    int m_descriptor;
    Way m_way = Way::Polled;
    int m_own = -1;
};

void writeEach(int descriptor, std::span<const std::string_view> pieces) noexcept
{
    const TerminalStopsBlocked terminalStopsBlocked;
    ImmediateWriter writer(descriptor);
    for (const std::string_view piece : pieces) {
        if (!writer.write(piece)) {
            return;
        }
    }
}

} // namespace

void enterCrashLogging() noexcept
{
    if (g_crashLoggingDepth.fetch_add(1) != 0) {
        return;
    }
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t index = 0; index < g_writeSignals.size(); ++index) {
        struct sigaction previous { };
        if (::sigaction(g_writeSignals[index], &ignore, &previous) == 0
            && ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_IGN)) {
            g_previousWriteActions[index] = previous;
            g_writeActionReplaced[index].store(true);
        }
    }
}

void leaveCrashLogging() noexcept
{
    if (g_crashLoggingDepth.fetch_sub(1) != 1) {
        return;
    }
    for (std::size_t index = 0; index < g_writeSignals.size(); ++index) {
        if (g_writeActionReplaced[index].exchange(false)) {
            (void)::sigaction(g_writeSignals[index], &g_previousWriteActions[index], nullptr);
        }
    }
}

bool crashLoggingActive() noexcept
{
    return g_crashLoggingDepth.load() > 0;
}

void writeWithoutBlocking(int descriptor, std::span<const std::string_view> pieces) noexcept
{
    // A signal handler may have interrupted code that reads errno next.
    const int savedErrno = errno;
    writeEach(descriptor, pieces);
    errno = savedErrno;
}

void writeWithoutBlocking(int descriptor, std::string_view text) noexcept
{
    writeWithoutBlocking(descriptor, std::span<const std::string_view>(&text, 1));
}

} // namespace zel::logging
