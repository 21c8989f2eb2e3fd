#pragma once

// The launcher's own copies of its command line. The Qt application objects take argc by
// reference and argv, and the crash callback keeps both, so they stay at one address for the
// whole run of main.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zel::launcher {

// The process's arguments as UTF-8 texts, the program first. An empty argument is left out with
// a warning, as the system's splitter would never give one.
[[nodiscard]] std::vector<std::string> getCommandLineArguments(int argc, const char* const* argv);

// Empties, in place, the first argument that contains the text; later ones stay. The count
// stays the same.
void blankArgument(int argc, char** argv, std::string_view text);

class ArgumentCopies {
public:
    explicit ArgumentCopies(const std::vector<std::string>& arguments);
    // Logs "Executing 'Free command-line argument copies.'" as it frees the copies.
    ~ArgumentCopies();
    ArgumentCopies(const ArgumentCopies&) = delete;
    ArgumentCopies& operator=(const ArgumentCopies&) = delete;

    [[nodiscard]] int& argc() noexcept { return m_argc; }
    [[nodiscard]] char** argv() noexcept { return m_argv.get(); }

private:
    std::vector<std::unique_ptr<char[]>> m_copies;
    // One more entry than copies: the terminating null the C convention expects.
    std::unique_ptr<char*[]> m_argv;
    int m_argc = 0;
};

} // namespace zel::launcher
