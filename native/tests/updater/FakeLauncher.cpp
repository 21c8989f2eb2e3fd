// Stands in for the launcher in the data migration tests. Its one argument ends in the behaviour
// that the test asks for through the previous version: "exit0", "exit1", "hang" or "crash". When
// the previous version is a real one, the variable ZEL_FAKE_LAUNCHER_MIGRATION names the behaviour
// (the end-to-end tests, whose updater passes the installed version). It writes the argument and
// its working folder to "migration-call.txt" in that folder first, after the descriptors it was given
// besides its standard streams to "migration-descriptors.txt" and its soft descriptor limit to the
// file that ZEL_DESCRIPTOR_LIMIT_RECORD names, when that is set (OpenDescriptors.h).

#include "tests/support/inherited_descriptors/OpenDescriptors.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
    const std::string argument = argc > 1 ? argv[1] : "";
    std::string behaviour = argument;
    if (const char* chosen = std::getenv("ZEL_FAKE_LAUNCHER_MIGRATION"); chosen != nullptr) {
        behaviour = std::string("=") + chosen;
    }
    char folder[4096] = {};
    if (getcwd(folder, sizeof folder) != nullptr) {
        (void)zel::test_support::recordNonStandardDescriptors(std::string(folder) + "/migration-descriptors.txt");
        (void)zel::test_support::recordSoftDescriptorLimit();
        std::ofstream(std::string(folder) + "/migration-call.txt") << argument << '\n' << folder << '\n';
    }
    if (behaviour.ends_with("=exit0")) {
        return 0;
    }
    if (behaviour.ends_with("=hang")) {
        for (;;) {
            ::pause(); // until a signal ends it
        }
    }
    if (behaviour.ends_with("=crash")) {
        std::raise(SIGKILL);
    }
    return 1;
}
