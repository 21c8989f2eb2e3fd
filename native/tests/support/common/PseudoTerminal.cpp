/*
 * Opens a pseudo-terminal pair and, on request, collects on a thread what is written to it. The
 * reader appends to m_shown without a lock, so shownText touches the text only after joining it.
 * Call startReading at most once per object, because replacing a thread that is still joinable
 * terminates the program.
 */
#include "tests/support/common/PseudoTerminal.h"

#include <array>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace zel::test_support {

std::unique_ptr<PseudoTerminal> PseudoTerminal::open()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        return nullptr;
    }
    std::array<char, 128> path{};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, path.data(), path.size()) != 0) {
        ::close(master);
        return nullptr;
    }
    const int terminal = ::open(path.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        ::close(master);
        return nullptr;
    }
    return std::unique_ptr<PseudoTerminal>(new PseudoTerminal(master, terminal, path.data()));
}

PseudoTerminal::PseudoTerminal(int master, int terminal, std::string path)
    : m_master(master)
    , m_terminal(terminal)
    , m_path(std::move(path))
{
}

// Joins the reader before closing the master it reads from, so with a reader the destructor also
// waits for the children.
PseudoTerminal::~PseudoTerminal()
{
    (void)shownText();
    ::close(m_master);
}

void PseudoTerminal::startReading()
{
    m_reader.emplace([this] {
        std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t count = ::read(m_master, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) {
                continue;
            }
            // EIO once no process holds the terminal open any more.
            if (count <= 0) {
                return;
            }
            m_shown.append(buffer.data(), static_cast<std::size_t>(count));
        }
    });
}

std::string PseudoTerminal::shownText()
{
    // This end must close before the join, or the reader would never see the end. The -1 lets a
    // second call, such as the destructor's, skip the close.
    if (m_terminal >= 0) {
        ::close(m_terminal);
        m_terminal = -1;
    }
    if (m_reader.has_value() && m_reader->joinable()) {
        m_reader->join();
    }
    return m_shown;
}

} // namespace zel::test_support
