#pragma once

// A pseudo-terminal for a child's standard error, as a user's terminal is: the test holds its
// master side and the child opens the terminal by its path. Nobody reads what the child writes
// there unless the test asks for a reader.

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace zel::test_support {

class PseudoTerminal {
public:
    // Empty where the machine has no pseudo-terminal to give (no /dev/ptmx, say).
    [[nodiscard]] static std::unique_ptr<PseudoTerminal> open();

    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // The terminal's side a program writes to, as "/dev/pts/<n>".
    [[nodiscard]] const std::string& path() const { return m_path; }

    // From now on a thread reads everything written to the terminal, as a user's terminal shows it.
    void startReading();
    // What the reader read: waits until every process has closed the terminal. Empty without a reader.
    [[nodiscard]] std::string shownText();

private:
    PseudoTerminal(int master, int terminal, std::string path);

    int m_master;
    // Held open until shownText, so that the reader reads until the children have closed it too.
    int m_terminal;
    std::string m_path;
    std::optional<std::thread> m_reader;
    std::string m_shown;
};

} // namespace zel::test_support
