// Stands in for a program of the game installation in tests: the game and its modding tool. A
// copy records each start in "<its own path>.record" beside itself: one line of its working
// folder and its arguments (not argv[0]), each escaped ("\\" for a backslash, "\t", "\n") and
// separated by tabs; and the descriptors it was given besides its standard streams in
// "<its own path>.descriptors" (OpenDescriptors.h). Then it follows "<its own path>.script" when there is one, one
// command per line:
//   out <text>   writes the text and a line feed to standard output, at once
//   part <text>  writes the text alone to standard output, at once
//   err <text>   the same to standard error
//   exit <code>  ends with the code
//   kill         ends itself by SIGKILL
//   hang         waits until something kills it
// Without a script, or at its end, it exits with 0.

#include "tests/support/inherited_descriptors/OpenDescriptors.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string ownPath()
{
    char buffer[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0) {
        std::_Exit(120);
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

void appendEscaped(std::string& line, std::string_view text)
{
    for (const char character : text) {
        switch (character) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        default:
            line += character;
        }
    }
}

void record(const std::string& path, int argc, char* argv[])
{
    char directory[4096] = {};
    std::string line;
    appendEscaped(line, getcwd(directory, sizeof(directory)) != nullptr ? directory : "?");
    for (int index = 1; index < argc; ++index) {
        line += '\t';
        appendEscaped(line, argv[index]);
    }
    line += '\n';
    // One write to a file opened for appending, so that lines of several starts never mix.
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0) {
        std::_Exit(121);
    }
    const ssize_t written = write(file, line.data(), line.size());
    close(file);
    if (written != static_cast<ssize_t>(line.size())) {
        std::_Exit(122);
    }
}

void writeText(int descriptor, const std::string& text)
{
    if (write(descriptor, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::_Exit(123);
    }
}

void writeLine(int descriptor, const std::string& text)
{
    writeText(descriptor, text + '\n');
}

} // namespace

int main(int argc, char* argv[])
{
    const std::string self = ownPath();
    if (!zel::test_support::recordNonStandardDescriptors(self + ".descriptors")) {
        std::_Exit(124);
    }
    record(self + ".record", argc, argv);
    std::ifstream script(self + ".script");
    std::string line;
    while (std::getline(script, line)) {
        const std::string_view command(line);
        if (command.starts_with("out ")) {
            writeLine(STDOUT_FILENO, line.substr(4));
        } else if (command.starts_with("part ")) {
            writeText(STDOUT_FILENO, line.substr(5));
        } else if (command.starts_with("err ")) {
            writeLine(STDERR_FILENO, line.substr(4));
        } else if (command.starts_with("exit ")) {
            return std::atoi(line.c_str() + 5);
        } else if (command == "kill") {
            std::raise(SIGKILL);
        } else if (command == "hang") {
            for (;;) {
                pause();
            }
        }
    }
    return 0;
}
