/*
 * Turns the raw command line into texts and gives those texts back as writable C-style arguments.
 * ArgumentCopies owns the buffers behind its argv, so pointers taken from it end with the object.
 */
#include "zel/launcher/CommandLineArguments.h"

#include "zel/fundamentals/NamedDeferredAction.h"
#include "zel/logging/Logging.h"

#include <cstring>

namespace zel::launcher {

std::vector<std::string> getCommandLineArguments(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    for (int index = 0; index < argc && argv != nullptr; ++index) {
        std::string argument = argv[index] == nullptr ? std::string() : std::string(argv[index]);
        if (argument.empty()) {
            logging::logWarning("Found an empty argument after conversion!");
            continue;
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

// Writing a terminator over the first character makes the argument an empty C string. Its slot
// stays, so the indices of later arguments do not move.
void blankArgument(int argc, char** argv, std::string_view text)
{
    for (int index = 0; index < argc; ++index) {
        if (argv[index] != nullptr && std::string_view(argv[index]).find(text) != std::string_view::npos) {
            argv[index][0] = '\0';
            return;
        }
    }
}

ArgumentCopies::ArgumentCopies(const std::vector<std::string>& arguments)
    : m_argv(std::make_unique<char*[]>(arguments.size() + 1))
    , m_argc(static_cast<int>(arguments.size()))
{
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        // The extra byte holds the terminating null, which memcpy copies along: "abc" takes four
        // bytes.
        auto copy = std::make_unique<char[]>(arguments[index].size() + 1);
        std::memcpy(copy.get(), arguments[index].c_str(), arguments[index].size() + 1);
        m_argv[index] = copy.get();
        m_copies.push_back(std::move(copy));
    }
}

ArgumentCopies::~ArgumentCopies()
{
    // The action runs when this local leaves scope, while the members still exist.
    const fundamentals::NamedDeferredAction free("Free command-line argument copies.", [this] {
        for (auto& copy : m_copies) {
            copy.reset();
        }
        m_argv.reset();
        m_argc = 0;
    });
}

} // namespace zel::launcher
