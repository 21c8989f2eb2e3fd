#pragma once

// The stand-in updater program (FakeUpdater.cpp) for tests that start the updater as a real
// child process. Link zel_test_fake_updater.

#include <string>
#include <vector>

namespace zel::test_support {

// What one run of the stand-in recorded.
struct FakeUpdaterRun {
    // Its working folder.
    std::string directory;
    // Its argv[0] and the arguments after it.
    std::string program;
    std::vector<std::string> arguments;
};

// The variables the stand-in reads: the file it records its runs in, how it ends, and how it ends
// for one strategy (the name followed by the strategy's name).
inline const std::string fakeUpdaterRecordVariable{"ZEL_FAKE_UPDATER_RECORD"};
// The file each run appends the descriptors it was given to (read with descriptorRecords).
inline const std::string fakeUpdaterDescriptorsVariable{"ZEL_FAKE_UPDATER_DESCRIPTORS"};
inline const std::string fakeUpdaterExitVariable{"ZEL_FAKE_UPDATER_EXIT"};
inline const std::string fakeUpdaterStrategyExitPrefix{"ZEL_FAKE_UPDATER_EXIT_"};

// Copies the built stand-in to the path (creating its folders) as an executable file.
void installFakeUpdater(const std::string& path);

// The runs recorded in the file, in order; none when the file does not exist.
[[nodiscard]] std::vector<FakeUpdaterRun> readFakeUpdaterRuns(const std::string& recordPath);

} // namespace zel::test_support
