#pragma once

// Code that a test runs in another process, started as a new run of the test program instead of a
// forked copy of the test process: a copy of a process with threads holds none of them, and waits
// for ever on any lock that one of them held at the fork (Qt's, the logger's, the HTTP client's).
// A test file registers an entry under a name, as a static object; the test starts the program
// again with the entry's name and arguments, and every test main runs the entry in place of the
// tests (the common one after making its core application object, those that make a widget
// application or none before anything of their own). The new run keeps the folder roots of the
// test that started it.
//
//     const test_support::ProgramEntry holdTheLock{"hold the settings lock", [](const EntryArguments& arguments) {
//         return (new QLockFile(QString::fromStdString(arguments.at(0))))->tryLock(0) ? 0 : 1;
//     }};
//     ...
//     EXPECT_EQ(test_support::runEntry("hold the settings lock", {lockPath}).exitCode(), 0);

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zel::test_support {

using EntryArguments = std::vector<std::string>;

class ProgramEntry {
public:
    // The function runs in the new run and answers its exit code; a test assertion that fails in
    // it is written to standard error and makes the exit code 1 where it would be 0. Registered
    // for the program's life.
    ProgramEntry(const std::string& name, std::function<int(const EntryArguments&)> run);
    ProgramEntry(const ProgramEntry&) = delete;
    ProgramEntry& operator=(const ProgramEntry&) = delete;
};

[[nodiscard]] bool hasEntry(const std::string& name);

// The program and arguments of a new run of this program that runs the entry: for a harness that
// prepares them before its fork and then only calls execv (entryProgram() is the program to execv).
[[nodiscard]] std::vector<std::string> entryCommandLine(const std::string& name, const EntryArguments& arguments);
[[nodiscard]] const char* entryProgram();

struct EntryRun {
    // The wait status; nothing when the run could not be started or outlived childWaitLimit (it
    // was then ended with its stacks written, and the calling test failed naming it).
    std::optional<int> status;
    std::string standardError;

    // The exit code, or -1 for a run that did not exit.
    [[nodiscard]] int exitCode() const;
};

// Runs the entry in a new run of this program and waits for its end, at most childWaitLimit.
EntryRun runEntry(const std::string& name, const EntryArguments& arguments);

// Starts the entry in a new run of this program without waiting, for a test that deals with the
// run while it runs (waitForChild reaps it): its process id, or -1 with the calling test failed.
// The run gets the descriptors of this process that are not close-on-exec (a pipe's end, named
// to it in its arguments), and standardError as its standard error unless that is -1.
[[nodiscard]] pid_t startEntry(const std::string& name, const EntryArguments& arguments, int standardError = -1);

// For the test main: whether the command line asks for an entry, and then its exit code (an
// unknown name ends with a message and exit code 127).
[[nodiscard]] bool isEntryRun(int argc, char** argv);
[[nodiscard]] int runSelectedEntry(int argc, char** argv);

} // namespace zel::test_support
