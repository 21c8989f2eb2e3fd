/*
 * Checks the return codes against one table of expected numbers, names, descriptions and low
 * bytes. The first test walks the table and converts each row in both directions, the second takes
 * the numbers from -128 to 127 that have no row and expects both text lookups to throw, and the
 * third covers the fmt format letters. The first two tests share the table, so a code in that
 * range that gains a name without gaining a row here makes the second test fail.
 */
#include "zel/updater_metadata/ReturnCodeDescriptions.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::updater_metadata {
namespace {

using fundamentals::ReturnCode;

// One expected code. The rows are plain data, so the tests compare the library with numbers and
// texts written out here instead of with values computed from the enumeration itself.
struct Row {
    int value;
    // The value modulo 256, which is what remains in an 8-bit exit status: -21 becomes 256 - 21 =
    // 235, while 0 to 3 stay as they are.
    int lowByte;
    std::string name;
    std::string description;
};

// Runs from 3 down to -56 and leaves out -15, -26, -28, -29 and -38, so 60 numbers less 5 gaps
// give 55 rows. The gaps matter as much as the rows, because the second test expects them to be
// refused.
const std::vector<Row> table{
    {3, 3, "UpdateNotNeeded", "Update is not needed. Everything is up-to-date."},
    {2, 2, "TerminatedViaSignal", "Terminated via signal"},
    {1, 1, "UpdatePending", "Update pending"},
    {0, 0, "Successful", "Returned successfully."},
    {-1, 255, "SentMessage", "Message passed in argument has been sent successfully to another client."},
    {-2, 254, "AskedForShutdown", "Client asked another client to shutdown gracefully."},
    {-3, 253, "UnknownArgument", "Command passed in argument is not supported."},
    {-4, 252, "BusyMutex", "Client could not start because previous instance has not been closed yet."},
    {-5, 251, "ServiceDisallowRun", "Client could not start because VessaClientService disallowed to run."},
    {-6, 250, "UpdaterPreventShutdown",
        "Could not send shutdown message to another client, because ClientUpdater is running."},
    {-7, 249, "UnknownProductId", "ProductId passed in argument is not recognized."},
    {-8, 248, "MessageNotSentNoClient", "Client did not send message, because there is no client to receive message."},
    {-9, 247, "ClientAlreadyRunning", "Client could not start because another instance is running."},
    {-10, 246, "UpdaterPreventLaunch", "Client could not start because updater is running."},
    {-11, 245, "CrInstallationFailed", "Crash reporter has not been initialized properly."},
    {-12, 244, "LaunchedAsApplication", "Service has been launched as application, not a service."},
    {-13, 243, "InvalidData", "Provided data was invalid."},
    {-14, 242, "ServiceAlreadyRunning", "Another instance of Service is already running."},
    {-16, 240, "InvalidParams", "Parameters passed to Updater are invalid."},
    {-17, 239, "UpdaterAlreadyRunning", "Another instance of Updater is already running."},
    {-18, 238, "FailedDownloadMetadata", "Updater could not download update metadata."},
    {-19, 237, "FailedParsingMetadata", "Updater could not parse update metadata."},
    {-20, 236, "FailedDownloadingFiles", "Updater failed downloading files"},
    {-21, 235, "FailedMovingFiles", "Updater failed moving files"},
    {-22, 234, "NonPrivilegedProcess", "Updater has been launched by non-privileged user."},
    {-23, 233, "WinXpRequireAdmin", "Service require privileged account."},
    {-24, 232, "CouldntInstallService", "Could not install service."},
    {-25, 231, "CouldntStartService", "Could not start service."},
    {-27, 229, "LaunchingUpdater", "Launching Updater; exiting."},
    {-30, 226, "OSVersionTooLow", "NIV Vessa does not support this OS version."},
    {-31, 225, "NeedDeelevation", "Privilege de-elevation is needed."},
    {-32, 224, "GameAlreadyInstalled", "ProductId passed in argument is already installed."},
    {-33, 223, "PrefetchFailed", "Process pre-fetch failed."},
    {-34, 222, "ProcessPrefetched", "Process pre-fetched, will be executed again."},
    {-35, 221, "RequestedCleanup", "Requested clean-up, exiting."},
    {-36, 220, "FailedDownloadFirewallSuspected",
        "The updater could not download the update metadata. Please make sure VessaUpdater.exe is allowed in your "
        "firewall settings."},
    {-37, 219, "TestFailed", "Test failed"},
    {-39, 217, "FailedServiceUninstall",
        "The client was unable to delete a previously registered service installation."},
    {-40, 216, "OfflineProductNotFound", "No products found at specified location"},
    {-41, 215, "FailedInitializingCore", "Failed to initialize Vessa"},
    {-42, 214, "ComponentForUpdateRunning", "One of the Vessa components is running. Update cannot be continued."},
    {-43, 213, "DBError", "Database access problem."},
    {-44, 212, "ErrorWaitingForExit", "Error while waiting for process to exit."},
    {-45, 211, "UpdateNotSupported", "Update is not supported from that version."},
    {-46, 210, "UpdateDeclined", "Update was declined by the user."},
    {-47, 209, "VerificationFailed", "Hash verification failed."},
    {-48, 208, "RollbackCleanUpFailed", "Update rollback failed."},
    {-49, 207, "SetUpVessaDirectoriesFailed", "Set-up of Vessa directories and files failed."},
    {-50, 206, "UnsupportedFilesystem", "The filesystem is unsupported."},
    {-51, 205, "NeedElevation", "Privilege elevation is required."},
    {-52, 204, "NotificationsRendererAlreadyRunning", "Notifications renderer is already running."},
    {-53, 203, "LaunchingMigrationFailed", "Launching migration Client failed."},
    {-54, 202, "CompatibilityFlagsRemoved",
        "Compatibility flags were removed for the current process. Restart required."},
    {-55, 201, "UnknownFailure", "Unknown failure."},
    {-56, 200, "AuthenticationRequired", "Authentication is required."},
};

TEST(ReturnCodeDescriptions, everyCodeHasItsNameDescriptionAndLowByte)
{
    // The loop below visits only the rows that exist and would pass with one missing, so the count
    // is pinned first. It has to change together with the table.
    ASSERT_EQ(table.size(), 55U);
    for (const Row& row : table) {
        const auto code = static_cast<ReturnCode>(row.value);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fundamentals::toValueName(code), row.name);
        EXPECT_EQ(fundamentals::toDescription(code), row.description);
        // The exit status keeps the full signed number; cutting it down to eight bits is left to
        // the operating system, which the next check imitates.
        const int status = toExitStatus(code);
        EXPECT_EQ(status, row.value);
        // Converting to unsigned first makes the mask well defined for negative codes: -1 becomes
        // 0xFFFFFFFF, and its low byte is 255.
        EXPECT_EQ(static_cast<unsigned int>(status) & 0xFFU, static_cast<unsigned int>(row.lowByte));
        // The way back from the byte: 235 read as a signed 8-bit number is 235 - 256 = -21. This
        // recovers the code only while the values stay between -128 and 127.
        EXPECT_EQ(static_cast<std::int8_t>(static_cast<std::uint8_t>(row.lowByte)), row.value);
        EXPECT_EQ(fundamentals::toReturnCode(status), code);
    }
}

TEST(ReturnCodeDescriptions, numbersOutsideTheTableAreNoCodes)
{
    std::set<int> codes;
    for (const Row& row : table) {
        codes.insert(row.value);
    }
    // These are the 256 numbers a signed low byte can stand for. With 55 of them in the table, 201
    // are left to be refused, among them the gaps such as -15.
    for (int number = -128; number <= 127; ++number) {
        if (codes.contains(number)) {
            continue;
        }
        const auto code = static_cast<ReturnCode>(number);
        const std::string expected = fmt::format(
            "Unrecognised conversion of the strong enumeration type ReturnCode({}) to its weak type mapping.", number);
        // The message is compared as well as the type, so the exception is caught by hand. A call
        // that does not throw is recorded with its number and the loop goes on to the next one.
        try {
            (void)fundamentals::toValueName(code);
            ADD_FAILURE() << number;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(error.what(), expected);
        }
        EXPECT_THROW((void)fundamentals::toDescription(code), std::logic_error) << number;
    }
}

// The letter f gives the number with the description in brackets, d the description alone, r the
// bare number, and n the name, which is also the form used without a letter.
TEST(ReturnCodeDescriptions, textFormsFollowTheFormatLetter)
{
    EXPECT_EQ(fmt::format("{:f}", ReturnCode::UpdateNotNeeded), "3 (Update is not needed. Everything is up-to-date.)");
    EXPECT_EQ(fmt::format("{:f}", ReturnCode::UpdaterAlreadyRunning),
        "-17 (Another instance of Updater is already running.)");
    EXPECT_EQ(fmt::format("{} {:n} {:r}", ReturnCode::InvalidData, ReturnCode::InvalidData, ReturnCode::InvalidData),
        "InvalidData InvalidData -13");
    EXPECT_EQ(fmt::format("{:d}", ReturnCode::LaunchingMigrationFailed), "Launching migration Client failed.");
    // fmt can reject a bad letter in a literal format string during compilation. Passing the
    // string through fmt::runtime moves that check to run time, where it arrives as an exception
    // the test can expect.
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:x}"), ReturnCode::Successful), fmt::format_error);
}

} // namespace
} // namespace zel::updater_metadata
