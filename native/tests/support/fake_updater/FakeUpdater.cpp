// Stands in for the updater in tests. Each run appends one line to the file named by
// ZEL_FAKE_UPDATER_RECORD: its working folder, its program path and its arguments, separated by
// tabs; and one to the file named by ZEL_FAKE_UPDATER_DESCRIPTORS: the descriptors it was given
// besides its standard streams (OpenDescriptors.h). Then it ends as told by, in this order: an argument
// "--fake-exit=<how>", the variable ZEL_FAKE_UPDATER_EXIT_<strategy> for the value of its "/updateStrategy=" argument,
// the variable ZEL_FAKE_UPDATER_EXIT; exit code 0 when none is given. <how> is an exit code, "kill" (it ends itself by
// SIGKILL) or "hang" (it waits until something kills it).

#include "tests/support/inherited_descriptors/OpenDescriptors.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::string_view exitArgument = "--fake-exit=";
constexpr std::string_view strategyArgument = "/updateStrategy=";

void record(int argc, char* argv[])
{
    const char* path = std::getenv("ZEL_FAKE_UPDATER_RECORD");
    if (path == nullptr) {
        return;
    }
    char directory[4096] = {};
    std::string line = getcwd(directory, sizeof(directory)) != nullptr ? directory : "?";
    for (int index = 0; index < argc; ++index) {
        line += '\t';
        line += argv[index];
    }
    line += '\n';
    // One write to a file opened for appending, so that lines of several runs never mix.
    const int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0) {
        std::_Exit(120);
    }
    const ssize_t written = write(file, line.data(), line.size());
    close(file);
    if (written != static_cast<ssize_t>(line.size())) {
        std::_Exit(121);
    }
}

std::string howToEnd(int argc, char* argv[])
{
    std::string strategy;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument.starts_with(exitArgument)) {
            return std::string(argument.substr(exitArgument.size()));
        }
        if (argument.starts_with(strategyArgument)) {
            strategy = std::string(argument.substr(strategyArgument.size()));
        }
    }
    if (!strategy.empty()) {
        if (const char* value = std::getenv(("ZEL_FAKE_UPDATER_EXIT_" + strategy).c_str())) {
            return value;
        }
    }
    if (const char* value = std::getenv("ZEL_FAKE_UPDATER_EXIT")) {
        return value;
    }
    return "0";
}

} // namespace

int main(int argc, char* argv[])
{
    // First, before this run opens anything of its own.
    if (const char* path = std::getenv("ZEL_FAKE_UPDATER_DESCRIPTORS");
        path != nullptr && !zel::test_support::recordNonStandardDescriptors(path)) {
        std::_Exit(122);
    }
    record(argc, argv);
    const std::string how = howToEnd(argc, argv);
    if (how == "kill") {
        std::raise(SIGKILL);
    }
    if (how == "hang") {
        for (;;) {
            pause();
        }
    }
    return std::atoi(how.c_str());
}
