/*
 * Keeps a table of named functions and runs one of them in a fresh process started from this same
 * executable. On the calling side, runEntry has startEntry build the command line and spawn it,
 * then waits for the end and collects the status and standard error. In the new process,
 * isEntryRun recognises that command line and runSelectedEntry finds the function in that
 * process's own table, which static ProgramEntry objects fill as it starts. Only the name, the
 * argument strings and inherited descriptors cross between the two processes.
 */
#include "tests/support/common/ProgramEntries.h"

#include "tests/support/common/ChildWaits.h"
#include "tests/support/common/ExecArguments.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

// The first argument of a new run that runs an entry: this, then the entry's name.
constexpr std::string_view entryOption = "--zel-entry=";

// The table is a local static, built on the first call, so that static ProgramEntry objects of
// other source files can register in whatever order their initialisers run.
std::map<std::string, std::function<int(const EntryArguments&)>>& entries()
{
    static std::map<std::string, std::function<int(const EntryArguments&)>> registered;
    return registered;
}

// This program's path, for the new run's first argument: "/proc/self/exe" is what is started,
// which stays right when the file is replaced by a build during the run.
std::string programPath()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, the first argument falls back to the /proc path; the program
    // that is started is entryProgram() either way.
    return error ? std::string(entryProgram()) : path.string();
}

// Rewinds before reading, because the run wrote through a duplicate of this descriptor and both
// share one file offset, which its writes left at the end. A read error ends the loop as the end
// of the file does, with the text so far.
std::string readAll(int descriptor)
{
    std::string text;
    char buffer[4096];
    ::lseek(descriptor, 0, SEEK_SET);
    for (ssize_t read = 0; (read = ::read(descriptor, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(read));
    }
    return text;
}

} // namespace

ProgramEntry::ProgramEntry(const std::string& name, std::function<int(const EntryArguments&)> run)
{
    // On a duplicate name emplace keeps the first function and answers false. The program then
    // stops, because a test could not tell which of the two it would run.
    if (!entries().emplace(name, std::move(run)).second) {
        std::cerr << "Two entries of the test program are named '" << name << "'." << std::endl;
        std::abort();
    }
}

bool hasEntry(const std::string& name)
{
    return entries().contains(name);
}

std::vector<std::string> entryCommandLine(const std::string& name, const EntryArguments& arguments)
{
    // For the name "hold" and the arguments {"a", "b"} this gives the program's path,
    // "--zel-entry=hold", "a", "b". runSelectedEntry counts on these positions: the name in
    // argv[1], the arguments from argv[2] on.
    std::vector<std::string> line{programPath(), std::string(entryOption) + name};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

const char* entryProgram()
{
    return "/proc/self/exe";
}

int EntryRun::exitCode() const
{
    // A run ended by a signal has a status but no exit code, so it gives -1 just as a missing
    // status does.
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

pid_t startEntry(const std::string& name, const EntryArguments& arguments, int standardError)
{
    // Checked before the spawn, so that an unknown name fails the calling test here and not only
    // as exit code 127 of the new run.
    if (!hasEntry(name)) {
        ADD_FAILURE() << "This test program has no entry named '" << name << "'.";
        return -1;
    }
    std::vector<std::string> texts = entryCommandLine(name, arguments);
    // The pointers lead into texts, which must stay alive and unchanged until posix_spawn has
    // returned.
    const std::vector<char*> argv = pointersTo(texts);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (standardError >= 0) {
        // The duplicate made as descriptor 2 is not close-on-exec, so it reaches the new run even
        // though runEntry marks the original so.
        posix_spawn_file_actions_adddup2(&actions, standardError, STDERR_FILENO);
    }
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, entryProgram(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted here.
    if (error != 0) {
        ADD_FAILURE() << "Could not start entry '" << name << "': " << std::strerror(error);
        return -1;
    }
    return pid;
}

EntryRun runEntry(const std::string& name, const EntryArguments& arguments)
{
    EntryRun run;
    char errorTemplate[] = "/tmp/zel-entry-stderr-XXXXXX";
    // A file takes any amount of output while this process only waits; a pipe that nobody reads
    // would fill and block the run. mkstemp writes the chosen name into the array, which is why it
    // is not a constant.
    const int errorFile = ::mkstemp(errorTemplate);
    if (errorFile < 0) {
        ADD_FAILURE() << "No file for the standard error of entry '" << name << "': " << std::strerror(errno);
        return run;
    }
    ::unlink(errorTemplate);
    // Only the new run gets the file.
    ::fcntl(errorFile, F_SETFD, FD_CLOEXEC);
    const pid_t pid = startEntry(name, arguments, errorFile);
    if (pid > 0) {
        run.status = waitForChild(pid, "the new run of entry '" + name + "'");
        run.standardError = readAll(errorFile);
    }
    ::close(errorFile);
    return run;
}

bool isEntryRun(int argc, char** argv)
{
    return argc > 1 && std::string_view(argv[1]).starts_with(entryOption);
}

int runSelectedEntry(int argc, char** argv)
{
    // Call this only after isEntryRun answered true: argv[1] is used unchecked and its prefix is
    // cut off by length.
    const std::string name = std::string(argv[1]).substr(entryOption.size());
    const auto entry = entries().find(name);
    if (entry == entries().end()) {
        std::cerr << "This test program has no entry named '" << name << "'." << std::endl;
        return 127;
    }
    const EntryArguments arguments(argv + 2, argv + argc);
    ::testing::TestPartResultArray failures;
    int code = 0;
    {
        // No test is running in this process, so assertion failures of all threads are gathered in
        // the array. The block ends the interception before the failures are printed.
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
        try {
            code = entry->second(arguments);
        } catch (const std::exception& error) {
            std::cerr << "Entry '" << name << "' failed: " << error.what() << '\n';
            code = 1;
        }
    }
    for (int index = 0; index < failures.size(); ++index) {
        std::cerr << failures.GetTestPartResult(index) << '\n';
    }
    std::cerr.flush();
    // The entry's own non-zero code wins: code 0 with two failures gives 1, while code 3 with two
    // failures stays 3.
    return code == 0 && failures.size() > 0 ? 1 : code;
}

} // namespace zel::test_support
