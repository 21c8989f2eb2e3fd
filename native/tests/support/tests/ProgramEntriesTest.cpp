// A new run of the test program runs the entry it names with the arguments given, in the folder
// roots of the test that started it and with none of its threads; what fails there fails the test.

#include "tests/support/common/ProgramEntries.h"
#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/KillHarness.h"
#include "tests/support/common/TemporaryFolder.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

std::size_t threadsOfThisProcess()
{
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Says what it was given and where it runs, and ends with the code of its first argument.
const ProgramEntry tellingEntry{"tell", [](const EntryArguments& arguments) {
                                    std::cerr << "arguments:";
                                    for (const std::string& argument : arguments) {
                                        std::cerr << " [" << argument << "]";
                                    }
                                    const char* home = std::getenv("HOME");
                                    std::cerr << "\nhome: " << (home != nullptr ? home : "")
                                              << "\nthreads: " << threadsOfThisProcess() << "\n";
                                    return std::stoi(arguments.at(0));
                                }};

const ProgramEntry failingEntry{"fail an assertion", [](const EntryArguments&) {
                                    EXPECT_EQ(1 + 1, 3) << "said in the new run";
                                    return 0;
                                }};

const ProgramEntry throwingEntry{
    "throw", [](const EntryArguments&) -> int { throw std::runtime_error("thrown in the new run"); }};

TEST(ProgramEntries, aNewRunGetsItsArgumentsAsGivenAndKeepsTheFolderRootsWithoutTheTestsThreads)
{
    // A thread of this process that the new run must not have.
    std::thread busy([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
    const EntryRun run = runEntry("tell", {"5", "with space", "", "--gtest_filter=*", "ünïcode"});
    busy.join();

    EXPECT_EQ(run.exitCode(), 5) << run.standardError;
    EXPECT_NE(
        run.standardError.find("arguments: [5] [with space] [] [--gtest_filter=*] [ünïcode]\n"), std::string::npos)
        << run.standardError;
    EXPECT_NE(run.standardError.find(std::string("\nhome: ") + std::getenv("HOME") + "\n"), std::string::npos)
        << run.standardError;
    EXPECT_NE(run.standardError.find("\nthreads: 1\n"), std::string::npos) << run.standardError;
}

TEST(ProgramEntries, whatFailsInTheNewRunIsItsExitCodeWithTheReasonOnItsStandardError)
{
    const EntryRun failed = runEntry("fail an assertion", {});
    EXPECT_EQ(failed.exitCode(), 1);
    EXPECT_NE(failed.standardError.find("said in the new run"), std::string::npos) << failed.standardError;

    const EntryRun threw = runEntry("throw", {});
    EXPECT_EQ(threw.exitCode(), 1);
    EXPECT_NE(threw.standardError.find("Entry 'throw' failed: thrown in the new run"), std::string::npos)
        << threw.standardError;

    EXPECT_NONFATAL_FAILURE(
        (void)runEntry("no such entry", {}), "This test program has no entry named 'no such entry'.");
}

// Writes its second argument on the descriptor of its first, and whether the descriptor of its
// third is open, then waits for the end of its standard input's pipe (the fourth).
const ProgramEntry answerOnAPipe{"answer on a pipe", [](const EntryArguments& arguments) {
                                     const std::string answer = arguments.at(1) + " "
                                         + (::fcntl(std::stoi(arguments.at(2)), F_GETFD) >= 0 ? "open" : "closed");
                                     (void)!::write(std::stoi(arguments.at(0)), answer.data(), answer.size());
                                     ::close(std::stoi(arguments.at(0)));
                                     char ignored;
                                     return ::read(std::stoi(arguments.at(3)), &ignored, 1) == 0 ? 0 : 1;
                                 }};

TEST(ProgramEntries, aStartedRunGoesOnBesideTheTestWithTheDescriptorsLeftOpenAcrossExec)
{
    int answer[2];
    int hold[2];
    ASSERT_EQ(::pipe2(answer, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(answer[1], F_SETFD, 0), 0);
    ASSERT_EQ(::fcntl(hold[0], F_SETFD, 0), 0);
    // High, so that nothing the new run opens itself takes its number.
    const int closedOnExec = ::fcntl(hold[1], F_DUPFD_CLOEXEC, 500);
    ASSERT_GE(closedOnExec, 500);
    const pid_t run = startEntry(
        "answer on a pipe", {std::to_string(answer[1]), "here", std::to_string(closedOnExec), std::to_string(hold[0])});
    ::close(closedOnExec);
    ::close(answer[1]);
    ::close(hold[0]);
    ASSERT_GT(run, 0);
    // The run answers while it waits for this process.
    std::string text;
    char buffer[64];
    for (ssize_t count = 0; (count = ::read(answer[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(answer[0]);
    EXPECT_EQ(text, "here closed") << "the close-on-exec end of this process must not reach the run";
    ::close(hold[1]);
    const auto status = waitForChild(run, "the started run");
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;

    EXPECT_NONFATAL_FAILURE(
        (void)startEntry("no such entry", {}), "This test program has no entry named 'no such entry'.");
}

const KillOperationEntry writeTwoFiles{"write two files", [](const EntryArguments& folder) {
                                           return [folder = folder.at(0)] {
                                               std::ofstream(folder + "/one") << "1";
                                               std::ofstream(folder + "/two") << "2";
                                           };
                                       }};
const KillOperationEntry failInTheOperation{"fail in the operation",
    [](const EntryArguments&) { return [] { EXPECT_TRUE(false) << "the operation's own check"; }; }};
const KillOperationEntry throwWhileMade{
    "throw while made", [](const EntryArguments&) -> std::function<void()> { throw std::runtime_error("no way"); }};

// The descriptor a test left open at the fork, without close-on-exec: a run that kept it could hold
// what another thread was writing (a program copy, which then cannot be started).
const KillOperationEntry lookForADescriptor{"look for a descriptor", [](const EntryArguments& number) {
                                                return [descriptor = std::stoi(number.at(0))] {
                                                    EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1)
                                                        << "descriptor " << descriptor << " reached the run";
                                                };
                                            }};

TEST(ProgramEntries, aKilledRunKeepsNoDescriptorOfTheTestProcessBeyondTheStandardStreams)
{
    const TemporaryFolder folder;
    const int opened = ::open(folder.filePath("written").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(opened, 0);
    // High, so that nothing the run opens itself takes its number.
    const int kept = ::fcntl(opened, F_DUPFD, 700);
    ::close(opened);
    ASSERT_GE(kept, 700);

    // Nothing it calls changes a file system: the complete run alone, which fails where it finds it.
    EXPECT_EQ(
        killAtEachSystemCall({[] {}, {"look for a descriptor", {std::to_string(kept)}}, [](const KillRun&) {}}), 0U);
    ::close(kept);
}

TEST(ProgramEntries, theKillHarnessCountsOnlyTheOperationAndFailsForWhatGoesWrongInTheChild)
{
    const TemporaryFolder folder;
    // Each file: its open, its write.
    const auto clear = [&] {
        std::filesystem::remove(folder.filePath("one"));
        std::filesystem::remove(folder.filePath("two"));
    };
    EXPECT_EQ(killAtEachSystemCall({clear, {"write two files", {folder.path()}}, [](const KillRun&) {}}), 4U);

    EXPECT_NONFATAL_FAILURE((void)killAtEachSystemCall({[] {}, {"fail in the operation", {}}, [](const KillRun&) {}}),
        "the complete run of the operation failed");
    EXPECT_NONFATAL_FAILURE((void)killAtEachSystemCall({[] {}, {"throw while made", {}}, [](const KillRun&) {}}),
        "the operation could not be made");
    EXPECT_NONFATAL_FAILURE((void)killAtEachSystemCall({[] {}, {"not registered", {}}, [](const KillRun&) {}}),
        "No kill operation of this test program is named 'not registered'.");
}

} // namespace
} // namespace zel::test_support
