#pragma once

// The stand-in program (StandInProgram.cpp) for tests that start a game or the modding tool of
// the game installation as a real child process. Link zel_test_stand_in_programs.

#include <string>
#include <vector>

namespace zel::test_support {

// What one start of a stand-in recorded.
struct StandInStart {
    std::string workingFolder;
    // The arguments after argv[0], exactly as given.
    std::vector<std::string> arguments;

    friend bool operator==(const StandInStart&, const StandInStart&) = default;
};

// Copies the stand-in to the path (creating its folders) as an executable file, with the script
// of commands beside it when one is given (see StandInProgram.cpp).
void installStandInProgram(const std::string& path, const std::vector<std::string>& script = {});

// The starts recorded beside the installed stand-in, in order; none when it never ran.
[[nodiscard]] std::vector<StandInStart> standInStarts(const std::string& path);

// The record of the descriptors each start of the installed stand-in was given besides its
// standard streams (read with descriptorRecords, InheritedDescriptors.h).
[[nodiscard]] std::string standInDescriptorRecord(const std::string& path);

// Polls (a real child, so on the wall clock, with a generous limit) until the stand-in recorded
// the number of starts; returns the starts recorded by then.
[[nodiscard]] std::vector<StandInStart> waitForStandInStarts(const std::string& path, std::size_t count);

} // namespace zel::test_support
