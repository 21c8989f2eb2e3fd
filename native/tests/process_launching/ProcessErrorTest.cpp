/*
 * Checks the texts and exit codes of process errors and how a process id is written. A table of
 * factories builds the different forms of the error, and one loop compares message, exit code and
 * hasExitCode, so a further form needs just another row. One reserved number means that there is
 * no exit code, which leaves 0 and -3 usable as real ones.
 */
#include "zel/process_launching/ProcessError.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace zel::process_launching {
namespace {

TEST(ProcessError, messageDependsOnTheFormAndTheExitCode)
{
    struct Case {
        std::string name;
        // The rows for ended processes return a NonExistentProcessError, which is cut down to its
        // base here, so message and exit code have to survive in the base part.
        std::function<ProcessError()> make;
        std::string message;
        std::int32_t exitCode;
    };
    // The exit code sentence comes before the specific reason, and an empty reason drops the
    // second line entirely. A cause such as "gone" does not appear in the message.
    const std::vector<Case> cases = {
        {"message alone", [] { return ProcessError("Launch failed."); }, "Launch failed.", ProcessError::noExitCode},
        {"message with exit code", [] { return ProcessError("Launch failed.", -3); },
            "Launch failed. Which gave the exit code -3.", -3},
        {"message with exit code 0", [] { return ProcessError("Launch failed.", 0); },
            "Launch failed. Which gave the exit code 0.", 0},
        {"message and cause", [] { return ProcessError("Launch failed.", std::runtime_error("gone"), 7); },
            "Launch failed. Which gave the exit code 7.", 7},
        {"pid with specifics", [] { return ProcessError(Pid(4242), "Access denied."); },
            "Failed performing an operation upon the process ID 4242.\nSpecific Reason: Access denied.",
            ProcessError::noExitCode},
        {"pid with exit code and specifics", [] { return ProcessError(Pid(4242), "Out of range.", 259); },
            "Failed performing an operation upon the process ID 4242. Which gave the exit code 259.\nSpecific "
            "Reason: Out of range.",
            259},
        {"pid without specifics", [] { return ProcessError(Pid(4294967295U), ""); },
            "Failed performing an operation upon the process ID 4294967295.", ProcessError::noExitCode},
        {"ended process", [] { return NonExistentProcessError(Pid(17), "Will not proceed."); },
            "The process 17 no longer exists.\nSpecific Reason: Will not proceed.", ProcessError::noExitCode},
        {"ended process without specifics", [] { return NonExistentProcessError(Pid(17), ""); },
            "The process 17 no longer exists.", ProcessError::noExitCode},
    };
    for (const Case& each : cases) {
        const ProcessError error = each.make();
        EXPECT_EQ(error.message(), each.message) << each.name;
        EXPECT_EQ(error.exitCode(), each.exitCode) << each.name;
        EXPECT_EQ(error.hasExitCode(), each.exitCode != ProcessError::noExitCode) << each.name;
    }
}

TEST(ProcessError, aCaughtExceptionBecomesTheRootText)
{
    const ProcessError error("Launch failed.", std::runtime_error("file not found"));
    EXPECT_EQ(error.rootException(), "file not found");
    EXPECT_EQ(ProcessError("Launch failed.").rootException(), "");
}

TEST(ProcessError, noExitCodeIsTheLowestSigned32BitNumber)
{
    // The LL suffix is needed because 2147483648 does not fit in a 32-bit int.
    EXPECT_EQ(ProcessError::noExitCode, -2147483648LL);
    EXPECT_EQ(ProcessError::exitCodeMessage(ProcessError::noExitCode), "");
    // The text starts with a space so that it can follow a message directly, as in "Launch failed.
    // Which gave the exit code 7."
    EXPECT_EQ(ProcessError::exitCodeMessage(2147483647), " Which gave the exit code 2147483647.");
}

TEST(ProcessError, anEndedProcessIsCaughtAsAProcessError)
{
    try {
        throw NonExistentProcessError(Pid(5), "");
    } catch (const ProcessError& error) {
        EXPECT_FALSE(error.hasExitCode());
        // Catching by reference keeps the thrown object's own type, so the cast can find it.
        EXPECT_NE(dynamic_cast<const NonExistentProcessError*>(&error), nullptr);
    }
}

TEST(Pid, writesTheUnsignedDecimalNumber)
{
    EXPECT_EQ(fmt::format("{}", Pid()), "0");
    EXPECT_EQ(fmt::format("{}", Pid(4294967295U)), "4294967295");
    // Width and alignment apply to the number: 42 has two digits and gets four spaces in front.
    EXPECT_EQ(fmt::format("[{:>6}]", Pid(42)), "[    42]");
    // A default Pid holds 0, and that value counts as no process.
    EXPECT_TRUE(Pid().isNone());
    EXPECT_LT(Pid(1), Pid(2));
}

} // namespace
} // namespace zel::process_launching
